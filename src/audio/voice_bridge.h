#pragma once

// The voice bridge: carries the microphone's blocks to the output across two device clocks.
//
// The capture and the output run on crystals of their own, a few hundred ppm apart, possibly at
// different nominal rates, and their callbacks reach us with jitter (scheduling, a sound
// server's buffering, bursts of blocks). The bridge is an adaptive resampler in the output
// callback, steered so that the delay between the two devices stays constant:
//
// 1. Time. Each stream's callback times feed a second-order delay-locked loop (DLL), which
//    estimates when each block really fell and the device's true period. It opens wide to lock
//    within a second and narrows as it locks (DLL_OPENING_BANDWIDTH_HZ to
//    DLL_LOCKED_BANDWIDTH_HZ); a stall (a callback several
//    periods off) restarts it from there, keeping the period it has learnt.
// 2. Delay. At each take (output callback) the bridge counts the frames in hand (queued blocks,
//    the rest of the current block, what the resampler holds) plus the frames the capture device
//    has gathered since its newest block's DLL time. That sum is the bridge's delay in capture
//    frames; callback jitter does not move it, only the ratio does.
// 3. Target latency. A take must find a whole output block's worth in hand even when the newest
//    capture due comes late. How late captures come (and takes early) against their DLL times is
//    measured as a slowly released peak: the jitter margin, never below half a block
//    (MIN_JITTER_MARGIN_BLOCKS). The delay a take needs then depends on where the captures fall
//    against the takes (the phase): one block played, the phase, and a block more where a
//    capture due within the margin may still be missing. The target is that need at the current
//    phase, or at every phase when the clocks drift (or, while settling, may drift) fast enough
//    to sweep the phase past the point where the need steps up by a block. It comes down by at
//    most TARGET_SLEW_PPM of the rate and goes up by at most TARGET_RISE_PPM (either way
//    SETTLING_TARGET_SLEW_PPM while settling), so a moving target is not heard; it steps up at
//    once only to what a capture half a block late needs at the current phase.
// 4. Ratio. A proportional-integral loop on the delay's error sets the resampling ratio about
//    the ratio of the two nominal rates. Its bandwidth is RATIO_LOOP_LOCKING_HZ while settling
//    (SETTLING_S after a start or a stall), then falls to RATIO_LOOP_LOCKED_HZ (time constant
//    RATIO_LOOP_NARROWING_S); a growing error widens it in proportion, up to
//    RATIO_LOOP_TRACKING_HZ. While settling it steers on the error beyond
//    RATIO_LOOP_DEAD_BAND_FRAMES only; settling lasts until the target has reached what is wanted.
//    The ratio stays within MAX_RATIO_PPM of nominal and glides by at most MAX_RATIO_STEP_PPM a
//    take; the integral does not learn while the glide or the limit holds the ratio back.
// 5. Last resorts, when a device goes beyond what the margin covers: a take that finds too
//    little in hand plays the rest of its block without voice, and the voice opens again at the
//    target a later take; a full queue drops its oldest block (the queue's own rule); a stall
//    stops the voice until both DLLs have locked again.
//
// Everything here runs in the audio callbacks: no allocation after construction, no lock, no
// system call.

#include <cmath>
#include <cstddef>
#include <vector>

#include "audio/block_queue.h"
#include "audio/voice_take.h"

struct SpeexResamplerState_;

namespace zavlo::audio::bridge {

// The DLL's bandwidth: opening for DLL_LOCKING_TICKS callbacks, then falling with the callbacks
// seen, down to locked (after about half a minute). Locked, half a block of jitter moves its
// times by a few frames. A fresh voice also waits DLL_LOCKING_TICKS takes once both DLLs are
// locked, then opens at the target.
inline constexpr double DLL_OPENING_BANDWIDTH_HZ = 2.0;
inline constexpr double DLL_LOCKED_BANDWIDTH_HZ = 0.01;
inline constexpr long DLL_LOCKING_TICKS = 48;
// After a stall, the DLL counts as locked again after this many callbacks (the period is known).
inline constexpr long DLL_RELOCKING_TICKS = 8;
// A callback this many periods off its predicted time means the stream stalled.
inline constexpr double DLL_STALL_PERIODS = 4.0;

// The jitter margin: how late a capture may come plus how early a take may, against their DLL
// times, as peaks released with this time constant, never below half a block, plus a little.
inline constexpr double MIN_JITTER_MARGIN_BLOCKS = 0.5;
inline constexpr double MAX_JITTER_MARGIN_BLOCKS = 2.0;
inline constexpr double JITTER_RELEASE_S = 3600.0;
inline constexpr double JITTER_EXTRA_FRAMES = 16.0;

// Beyond what the takes need, the target keeps the resampler's reach (8 frames) and room for
// the DLLs' and the loop's own wander.
inline constexpr double SAFETY_FRAMES = 16.0;
// The target latency comes down at most this fast (a pitch change far below hearing and below
// the ratio loop's own noise) and goes up at most at the rise: the extra fill a grown jitter
// margin asks for is built at a pitch within 30 ppm of the clocks' ratio, never as a step. While
// settling it moves at the third figure. Only the need of a capture half a block late
// (MIN_JITTER_MARGIN_BLOCKS) lifts it at once.
inline constexpr double TARGET_SLEW_PPM = 15.0;
inline constexpr double TARGET_RISE_PPM = 25.0;
inline constexpr double SETTLING_TARGET_SLEW_PPM = 500.0;
// Settling: the first seconds of a voice, and those after a stall, while the DLLs' estimates
// are still rough: the ratio loop is wide and the target moves fast. It lasts until the target
// has reached what is wanted.
inline constexpr double SETTLING_S = 20.0;
// While settling, the clocks' ratio by the DLLs may be this far off.
inline constexpr double SETTLING_RATIO_DOUBT_PPM = 3.0;

// The ratio loop: a critically damped proportional-integral loop on the delay's error.
inline constexpr double RATIO_LOOP_LOCKING_HZ = 0.05;
inline constexpr double RATIO_LOOP_LOCKED_HZ = 0.004;
inline constexpr double RATIO_LOOP_NARROWING_S = 20.0;
// Once settled, the bandwidth widens by the locked one for each so many frames of error, up to
// the tracking bandwidth (clocks whose ratio wanders).
inline constexpr double RATIO_LOOP_WIDENING_FRAMES = 32.0;
inline constexpr double RATIO_LOOP_TRACKING_HZ = 0.008;
inline constexpr double MAX_RATIO_PPM = 2000.0;
// While settling, the loop steers on the delay's error beyond this many frames either way only:
// as wide as it is then, it would steer on the DLLs' last frames of noise, and where the clocks
// agree the voice keeps exactly its pitch. Settled, it steers on all of the error: a band there
// would hold the ratio still while the clocks' ratio wanders on.
inline constexpr double RATIO_LOOP_DEAD_BAND_FRAMES = 8.0;
// The ratio changes by at most this much from one take to the next (its glide); the integral
// does not learn while the glide holds the ratio back.
inline constexpr double MAX_RATIO_STEP_PPM = 5.0;

// A stream's callback times through a second-order delay-locked loop.
class DelayLockedLoop {
  public:
    // Forgets everything; the next tick starts afresh.
    void reset() noexcept {
        ticks_ = 0;
        learnt_ = false;
    }
    // A callback at `seconds` (a monotonic clock shared by every stream), for a block of
    // `nominal_period` seconds at the stream's nominal rate.
    void tick(double seconds, double nominal_period) noexcept;

    // The filtered time of the latest callback and the period, in seconds.
    double time() const noexcept { return time_; }
    double period() const noexcept { return period_; }
    // Peaks of how late and how early callbacks came against their filtered times (seconds).
    double late_peak() const noexcept { return late_peak_; }
    double early_peak() const noexcept { return early_peak_; }
    bool locked() const noexcept { return ticks_ >= DLL_LOCKING_TICKS; }

  private:
    void start_again(double seconds) noexcept;

    long ticks_ = 0;
    long age_ticks_ = 0;   // callbacks since the fresh start, stalls included
    bool learnt_ = false;  // locked once since the reset: a stall keeps the period
    double time_ = 0.0;
    double next_ = 0.0;
    double period_ = 0.0;
    double late_peak_ = 0.0;
    double early_peak_ = 0.0;
};

// What the output callback knows of the capture at a take.
struct TakeTiming {
    // The queue as found at one instant with the newest queued block's DLL time.
    BlockQueue::Contents queued{};
    // Capture frames from the newest queued capture's DLL time to this take's (NaN: no capture
    // yet); beyond a block when the capture due has not come, below 0 when a capture's time lies
    // after the take's.
    double since_capture_frames = 0.0;
    // The jitter seen: captures late plus takes early, in capture frames.
    double jitter_frames = 0.0;
    // Capture frames per output frame by the two DLLs' periods (0: unknown).
    double measured_ratio = 0.0;
    // Both DLLs are locked.
    bool locked = true;
};

// The resampler and its steering. Output callback only.
class VoiceBridge {
  public:
    VoiceBridge(std::size_t block_frames, double capture_rate_hz, double output_rate_hz);
    ~VoiceBridge();
    VoiceBridge(const VoiceBridge&) = delete;
    VoiceBridge& operator=(const VoiceBridge&) = delete;

    // New nominal rates: the next renders start afresh. Not on the output thread while it runs.
    void set_rates(double capture_rate_hz, double output_rate_hz);
    // Forgets the voice and the clocks' relation.
    void reset() noexcept;
    // Writes up to `frames` samples of voice to `out` and tells how many (VoiceTake); the rest of
    // `out` up to `frames` is zeros.
    VoiceTake render(BlockQueue& queue, float* out, std::size_t frames,
                     const TakeTiming& timing) noexcept;

    bool running() const noexcept { return running_; }
    // The delay at the last take, its target, and the jitter margin (capture frames).
    double delay_frames() const noexcept { return delay_frames_; }
    double target_frames() const noexcept { return target_frames_; }
    double jitter_margin_frames() const noexcept { return margin_frames_; }
    // The ratio's offset from nominal (positive: the voice is played faster) and the loop's
    // bandwidth.
    double ratio_offset() const noexcept { return offset_; }
    double loop_bandwidth_hz() const noexcept { return loop_hz_; }

  private:
    // The delay a take needs at capture phase `phase` (frames since the newest capture due).
    double need_at(double phase) const noexcept;
    // The need at `phase` for a capture up to half a block late, plus the safety: the floor.
    double guaranteed_at(double phase) const noexcept;
    // What the target should be now: the need at this phase, or at the worst phase.
    double wanted_target(double phase, double measured_ratio) const noexcept;
    double take_s() const noexcept { return block_ / output_rate_hz_; }
    long settling_takes() const noexcept { return std::lround(SETTLING_S / take_s()); }
    bool open(BlockQueue& queue, const BlockQueue::Contents& counted, std::size_t& queued_blocks,
              double since) noexcept;
    void stop() noexcept;
    void steer(double error_frames) noexcept;
    void watch_wander(double measured_ratio) noexcept;
    void apply_ratio() noexcept;
    bool next_input(BlockQueue& queue, const float** data, std::size_t* frames) noexcept;
    void consume(std::size_t frames) noexcept;

    double block_;
    double capture_rate_hz_;
    double output_rate_hz_;
    SpeexResamplerState_* resampler_ = nullptr;
    unsigned ratio_num_ = 0;
    double rounding_ = 0.0;  // what the steps so far fell short of the ratio wanted (units)
    std::vector<float> block_samples_;
    std::vector<float> zeros_;
    std::size_t block_length_ = 0;
    std::size_t block_used_ = 0;
    std::size_t silence_left_ = 0;
    // Input the resampler holds beyond the point it has played up to.
    double held_frames_ = 0.0;
    bool running_ = false;
    bool steering_ = false;  // the loop has run since the reset
    int watched_ = 0;
    double margin_frames_ = 0.0;
    double target_frames_ = 0.0;
    double delay_frames_ = 0.0;
    double offset_ = 0.0;
    double integral_ = 0.0;
    // How far the DLLs' ratio has wandered lately (its recent range), slowly released.
    double wander_ = 0.0;
    double measured_low_ = 0.0;
    double measured_high_ = 0.0;
    double loop_hz_ = RATIO_LOOP_LOCKING_HZ;
    long settling_takes_ = 0;  // takes of settling still to come
};

}  // namespace zavlo::audio::bridge
