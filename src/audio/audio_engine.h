#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/block_clock.h"
#include "audio/block_queue.h"
#include "audio/elastic_voice.h"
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

    // The input and output streams run on devices with clocks of their own, and within one
    // device period either callback may run first, so the output keeps slack in hand beside the
    // block it plays, and resamples the voice to hold that fill as the clocks drift apart
    // (ElasticVoice): the voice neither jumps nor stops while the clocks behave.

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
    ElasticVoice voice_;
    BlockClock take_clock_;
    std::uint32_t clears_seen_ = 0;
    // Capture callback only once its stream has started.
    BlockClock capture_clock_;
    std::uint32_t capture_clears_seen_ = 0;
    // Written by the capture callback after each block it queues: the block's smoothed time (NaN:
    // none yet), how late captures come, and whether its clock has locked.
    std::atomic<double> capture_stamp_;
    std::atomic<double> capture_late_;
    std::atomic<bool> capture_locked_{false};
    // The output's rate, which the capture's stream shares; the capture's clock starts from it.
    std::atomic<double> rate_{48000.0};
    static_assert(std::atomic<double>::is_always_lock_free);

    // Output callback only once its stream has started.
    unsigned long fade_frames_ = 0;
    unsigned long faded_ = 0;
};

}  // namespace zavlo::audio
