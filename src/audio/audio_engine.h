#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/block_queue.h"
#include "audio/voice_bridge.h"
#include "audio/voice_health.h"

namespace zavlo::audio {

// Frames per buffer of every stream the program opens.
inline constexpr unsigned long BLOCK_FRAMES = 1024;

// Seconds on the steady clock. A read of the monotonic clock enters no kernel (the vDSO on Linux,
// the performance counter on Windows), so the real-time callbacks may call it.
double steady_seconds() noexcept;

// The engine state shared between the window's threads and the audio threads, and the three
// real-time callbacks. The callbacks never allocate, wait, log or report: a block that cannot
// be processed (a NaN or infinite sample, a level beyond int) is lost on the capture side and
// becomes true silence on the output side.
class AudioEngine {
  public:
    AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    BlockQueue audio_queue;
    const double carrier_freq = 0.3333333333333333;
    const double carrier_amp = 0.5;
    const double left_lift = 0.18;
    // Written by the output callback only; successive output streams are ordered by a full stop.
    double carrier_phase = 0.0;
    std::atomic<int> mic_vol{100};
    std::atomic<int> out_vol{100};
    std::atomic<int> mic_level{0};
    std::atomic<int> out_level{0};
    // The host's quick mute: the output plays no voice (carrier and left offset go on), while
    // the capture and its level carry on, so that the meter still shows the microphone.
    std::atomic<bool> voice_muted{false};
    // Whether the output is playing the voice (written by the output callback): a fresh voice
    // opens about a second after its streams start, once their clocks are known.
    std::atomic<bool> voice_on{false};
    // How whole the voice stayed this run: the output callback tells it each render, the
    // streams' entries tell it PortAudio's status flags, the streams' life resets it at a start
    // and tells it of outages.
    VoiceHealth health;
    // Every callback reads this clock as it starts, so that where the captures fall against the
    // takes is known. Tests set a simulated one before any callback runs.
    using Clock = double (*)() noexcept;
    Clock clock = &steady_seconds;

    // Engine input stream: gained mono block into the queue, then the input level.
    void mic_callback(const float* indata, unsigned long frames, int channels) noexcept;
    // Engine output stream (2 channels, interleaved): the stereo composer.
    void output_callback(float* outdata, unsigned long frames, double sample_rate) noexcept;
    // Input preview: only the input level.
    void preview_callback(const float* indata, unsigned long frames, int channels) noexcept;

    // The input and output streams run on devices with clocks (and possibly nominal rates) of
    // their own: the output resamples the voice across them (bridge::VoiceBridge), so that it
    // neither jumps nor stops while the clocks behave.

    // The nominal rates of the next capture and output streams (both 48000 until set). Call
    // only while no engine stream runs; a start orders it before the callbacks.
    void set_stream_rates(double capture_rate_hz, double output_rate_hz);

    // Fades the next output stream in over its first `frames` frames, so that an output reopened
    // after its device came back starts without a click (the left offset alone would step from
    // silence to 0.18), and starts its voice afresh. Call only while no output stream runs; a
    // start orders it before the callback. An ordinary start fades nothing; its clearing of the
    // queue starts the voice afresh.
    void fade_in_next_output(unsigned long frames) noexcept;

  private:
    // Working buffers, one per callback, since the capture and output callbacks run at once.
    std::vector<float> capture_block_;
    std::vector<float> voice_block_;
    // Output callback only once its stream has started.
    bridge::VoiceBridge voice_;
    bridge::DelayLockedLoop take_clock_;
    std::uint32_t clears_seen_ = 0;
    // Capture callback only once its stream has started.
    bridge::DelayLockedLoop capture_clock_;
    std::uint32_t capture_clears_seen_ = 0;
    // Written by the capture callback after each block it queues: the block's filtered time
    // (NaN: none yet), the capture's period, how late captures come, and whether its DLL has
    // locked.
    std::atomic<double> capture_stamp_;
    std::atomic<double> capture_period_;
    std::atomic<double> capture_late_;
    std::atomic<bool> capture_locked_{false};
    // The capture stream's nominal rate; its DLL starts from it.
    std::atomic<double> capture_rate_{48000.0};
    static_assert(std::atomic<double>::is_always_lock_free);

    // Output callback only once its stream has started.
    unsigned long fade_frames_ = 0;
    unsigned long faded_ = 0;
};

}  // namespace zavlo::audio
