#pragma once

#include <cstddef>
#include <vector>

#include "audio/block_queue.h"
#include "audio/fill_controller.h"

struct SRC_STATE_tag;

namespace zavlo::audio {

// The voice between the capture's blocks and the output's: the microphone and the output run on
// clocks of their own, which drift apart and jitter, so the output resamples the voice by a
// ratio within a few thousandths of 1, chosen by a FillController, and drops or repeats nothing
// while the clocks behave. Used by the output callback alone: everything is allocated by the
// constructor, and rendering allocates, locks and calls the system for nothing.
//
// The delay it holds depends on where the captures fall against the takes, `since_capture`
// (the time from the newest capture to the take, in frames): a capture just before the take may
// come late, after it, so the take then needs one block in hand beside the one it plays; a
// capture long before the take may come late by as much and still be in time. Between the two,
// the delay glides, so that clocks that drift (and move the captures against the takes) never
// make it jump.
class ElasticVoice {
  public:
    // Frames in hand beyond whole blocks: the resampler's reach and room for the loop's wobble
    // under jitter. The same at both ends of the glide, so that a capture that wavers between just
    // before and just after a take never moves the target.
    static constexpr double SPARE_FRAMES = 256.0;
    // A capture may come this late (a share of a block) without a take running short.
    static constexpr double JITTER_BLOCKS = 0.65;

    explicit ElasticVoice(std::size_t block_frames);
    ~ElasticVoice();
    ElasticVoice(const ElasticVoice&) = delete;
    ElasticVoice& operator=(const ElasticVoice&) = delete;

    // Forgets the voice in hand; the next render waits for blocks again. Output thread only, or
    // while no output stream runs.
    void reset() noexcept;
    // Writes up to `frames` samples of voice (at most the block size) to `out` and returns how
    // many; the rest of `out` up to `frames` is zeros. A queue that runs dry (the last resort)
    // ends the voice there, and the next block starts it again with its delay in hand.
    std::size_t render(BlockQueue& queue, float* out, std::size_t frames,
                       double since_capture) noexcept;

    // The delay (frames from a sample's capture to its take) to hold for a given `since_capture`.
    double target_delay(double since_capture) const noexcept;

    // The last take's delay and the speed-up in force.
    double last_delay() const noexcept { return last_delay_; }
    double speed_up() const noexcept { return controller_.speed_up(); }
    bool running() const noexcept { return running_; }

  private:
    // The next stretch of input for the resampler: the silence that opens the voice, then the
    // current block; false when the queue has nothing.
    bool next_input(BlockQueue& queue, const float** data, std::size_t* frames) noexcept;
    void consume(std::size_t frames) noexcept;

    double block_;
    SRC_STATE_tag* resampler_;
    FillController controller_;
    std::vector<float> block_samples_;
    std::vector<float> zeros_;
    std::size_t block_length_ = 0;
    std::size_t block_used_ = 0;
    std::size_t silence_left_ = 0;
    bool running_ = false;
    double last_delay_ = 0.0;
    // Input the resampler holds beyond the point it has played up to: what it was fed less what
    // its output stands for at the rate in force.
    double held_ = 0.0;
};

}  // namespace zavlo::audio
