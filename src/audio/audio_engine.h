#pragma once

#include <atomic>

#include "audio/block_queue.h"

namespace zavlo::audio {

// Frames per buffer of every stream the program opens.
inline constexpr unsigned long BLOCK_FRAMES = 1024;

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

    // Engine input stream: gained mono block into the queue, then the input level.
    void mic_callback(const float* indata, unsigned long frames, int channels) noexcept;
    // Engine output stream (2 channels, interleaved): the stereo composer.
    void output_callback(float* outdata, unsigned long frames, double sample_rate) noexcept;
    // Input preview: only the input level.
    void preview_callback(const float* indata, unsigned long frames, int channels) noexcept;

    // The input and output streams run on threads of their own, and within one device period
    // either may run first, so the output needs one block of slack in the queue. Every capture
    // that comes late costs the output a block and leaves one more block standing in the queue
    // for the rest of the stream, each one 21 ms more delay between the host's lips and voice.
    // When the queue has held at least two blocks at every take for this many takes (about two
    // seconds), the standing surplus is given back: the oldest block is dropped, as the full
    // queue drops it, and the voice jumps by one block once.
    static constexpr unsigned SURPLUS_TRIM_TAKES = 96;

    // Fades the next output stream in over its first `frames` frames, so that an output reopened
    // after its device came back starts without a click (the left offset alone would step from
    // silence to 0.18). Call only while no output stream runs; a start orders it before the
    // callback. An ordinary start fades nothing.
    void fade_in_next_output(unsigned long frames) noexcept;

  private:
    // Working buffers, one per callback, since the capture and output callbacks run at once.
    std::vector<float> capture_block_;
    std::vector<float> voice_block_;
    // Output thread only: consecutive takes that found at least two blocks queued.
    unsigned takes_with_surplus_ = 0;

    // Output callback only once its stream has started.
    unsigned long fade_frames_ = 0;
    unsigned long faded_ = 0;
};

}  // namespace zavlo::audio
