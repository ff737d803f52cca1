#pragma once

// The engine's real callbacks driven in the order that two simulated device clocks give them,
// with a continuous 1 kHz sine as the microphone, and the voice read back from the output.
// No device and no thread: hours of stream time cost seconds of CPU.

#include <cstdint>
#include <string>

namespace zavlo::audio::testing {

struct ClockCase {
    std::string name;
    // Each device's clock against the nominal 48000 Hz, in parts per million.
    double capture_ppm = 0.0;
    double output_ppm = 0.0;
    // Where a capture falls against the take that follows it, in blocks (0: at the same instant;
    // 0.05: a twentieth of a block before it).
    double capture_lead_blocks = 0.05;
    // Each callback comes late by a uniformly random share of this many blocks.
    double jitter_blocks = 0.0;
    // A capture this late every `late_every_s` seconds (0: never).
    double late_capture_ms = 0.0;
    double late_every_s = 0.0;
    // Every `stall_every_s` seconds the device stops for `stall_ms` (a sound server stopped, a
    // machine starved of CPU), on the capture's side or on both; the callbacks due meanwhile
    // all come when it resumes. The voice must break there, but not later.
    double stall_ms = 0.0;
    double stall_every_s = 0.0;
    bool stall_output = false;
    // The capture's phase against the takes wanders by up to this many blocks either way over
    // this period (a clock whose rate wanders around the other's).
    double turn_blocks = 0.0;
    double turn_period_s = 0.0;
    // Callbacks come in bursts of this many, all at the time the last of them was due (a sound
    // server that hands over several device periods at once).
    int capture_burst = 1;
    int output_burst = 1;
    std::uint32_t seed = 1;
};

struct ClockRun {
    long long output_blocks = 0;  // blocks read back since the voice first appeared
    long long blocks_without_voice = 0;
    long long jumps = 0;  // discontinuities of the sine's phase in blocks that carry voice
    // Breaks (of either kind) from a stall's start until the voice has had time to come back,
    // counted apart from the two above.
    long long breaks_at_stalls = 0;
    double mean_queue_depth = 0.0;  // blocks queued at a take, before the take
    // The voice against the best-fitting continuation of the sine over a block (frequency,
    // phase, amplitude and offset fitted, so the resampler's delay is aligned for): the worst
    // and the mean ratio of the sine's power to the error's power over the blocks measured.
    double worst_error_db = 0.0;
    double mean_error_db = 0.0;
    long long error_blocks = 0;
    // The voice's pitch against the ideal one (the sine's, carried from the microphone's clock to
    // the output's), as means over one second of voice, after the first 30 s: the farthest and
    // the 95th percentile, in parts per million. What the adaptation does to the pitch.
    double worst_pitch_ppm = 0.0;
    double pitch_p95_ppm = 0.0;
    long long pitch_seconds = 0;

    long long breaks() const { return blocks_without_voice + jumps; }
};

// Runs `seconds` of stream time of the case on a fresh engine.
ClockRun run_clocks(const ClockCase& clocks, double seconds);

}  // namespace zavlo::audio::testing
