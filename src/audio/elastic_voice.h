#pragma once

#include <cstddef>
#include <vector>

#include "audio/block_queue.h"
#include "audio/fill_controller.h"
#include "audio/recent_peak.h"
#include "audio/voice_take.h"

struct SpeexResamplerState_;

namespace zavlo::audio {

// Where a take falls against the captures, from the streams' smoothed clocks.
struct TakeTiming {
    // The queue as found when `since_capture` was measured: the voice opens on those blocks or
    // waits for the next take, and blocks that came after are more in hand than it counts on.
    BlockQueue::Contents queued{};
    // Frames from the newest queued capture to this take (NaN: no capture yet). Between 0 and a
    // block while captures come on time; beyond a block when the capture due has not come;
    // below 0 when a capture came before its smoothed time had.
    double since_capture = 0.0;
    // Frames by which captures may come late and takes early against their smoothed times.
    double straying = 0.0;
    // Both clocks are locked: their smoothed times no longer follow each callback's jitter, so
    // the two figures above mean something.
    bool locked = true;
};

// The voice between the capture's blocks and the output's. The microphone and the output run on
// clocks of their own, which drift apart and jitter, so the output resamples the voice by a ratio
// within a few thousandths of 1, chosen by a FillController, and drops or repeats nothing while
// the clocks behave. Used by the output callback alone: everything is allocated by the
// constructor, and rendering allocates, locks and calls the system for nothing.
//
// What a take needs in hand beside the block it plays depends on where the captures fall against
// it: a capture due just before the take may come after it, so the take then needs a block more;
// a capture due well before the take is in by then. Between the two the extra block glides, so
// that clocks that drift (and move the captures against the takes) never make the delay jump.
// Whether the capture has come or not, the fill beyond that need is the same, so the loop holds
// it at a small spare.
class ElasticVoice {
  public:
    // Frames in hand beyond what the takes need: the resampler's reach and room for the loop's
    // wobble. A voice opens with the most, which any wobble the loop allows leaves whole (its
    // first seconds, while it learns how far the clocks drift apart, wobble the most). Every
    // frame held is heard as delay, so once the fill has kept clear of the need for a minute
    // and a half, the spare falls towards the least (the resampler's reach of 8 frames, the 24
    // within which the loop lets the fill wander, and 16 more), keeping as much again as the
    // fill was seen to wobble; a fill that comes near running short brings the most back at once.
    static constexpr double LEAST_SPARE_FRAMES = 48.0;
    static constexpr double MOST_SPARE_FRAMES = 256.0;
    // Takes over which the fill is watched for its lowest, and kept clear of a near miss before
    // the spare may fall (about 87 s).
    static constexpr long WOBBLE_WATCH_TAKES = 4096;
    // Takes a fresh voice waits, once its clocks are locked (about a second after a start),
    // before it opens: long enough to see how the callbacks fall.
    static constexpr int WATCHED_TAKES = 8;

    explicit ElasticVoice(std::size_t block_frames);
    ~ElasticVoice();
    ElasticVoice(const ElasticVoice&) = delete;
    ElasticVoice& operator=(const ElasticVoice&) = delete;

    // Forgets the voice and the clocks' relation; the next renders watch the callbacks afresh.
    // Output thread only, or while no output stream runs.
    void reset() noexcept;
    // Writes up to `frames` samples of voice (at most the block size) to `out` and tells how many
    // (VoiceTake); the rest of `out` up to `frames` is zeros. A queue that runs dry (the last
    // resort) ends the voice there, and it opens again with its fill in hand at a later take.
    VoiceTake render(BlockQueue& queue, float* out, std::size_t frames,
                     const TakeTiming& timing) noexcept;

    // Frames of the extra block a take holds for a capture `since_capture` frames before it.
    double allowance(double since_capture) const noexcept;
    // How late a capture may come, as far as this voice has seen (frames).
    double jitter() const noexcept { return jitter_; }

    // The last take's fill beyond its need, the spare it is held at, and the speed-up.
    double last_surplus() const noexcept { return last_surplus_; }
    double spare() const noexcept { return spare_; }
    double speed_up() const noexcept { return controller_.speed_up(); }
    bool running() const noexcept { return running_; }

  private:
    // False, with nothing changed, when a capture came since the queue was counted.
    bool open(BlockQueue& queue, const BlockQueue::Contents& counted, std::size_t& queued_blocks,
              double since_capture, double early_blocks) noexcept;
    void stop() noexcept;
    void watch(const TakeTiming& timing) noexcept;
    // Lowers the spare towards what the fill's recent wobble needs, or restores it at a near miss;
    // returns the frames by which it fell at this take.
    double fit_spare(double since) noexcept;
    // The next stretch of input for the resampler: the silence that opens the voice, then the
    // current block; false when the queue has nothing.
    bool next_input(BlockQueue& queue, const float** data, std::size_t* frames) noexcept;
    void consume(std::size_t frames) noexcept;

    double block_;
    SpeexResamplerState_* resampler_;
    // The ratio last handed to the resampler (input frames per output frame, over its unit), and
    // which side of 1 it took last when the loop asked for 1 itself.
    unsigned ratio_num_ = 0;
    bool above_one_ = false;
    FillController controller_;
    std::vector<float> block_samples_;
    std::vector<float> zeros_;
    std::size_t block_length_ = 0;
    std::size_t block_used_ = 0;
    std::size_t silence_left_ = 0;
    bool running_ = false;
    int watched_ = 0;
    // How late captures and takes were seen to stray, held for about a minute and a half (4096
    // takes): a capture that comes late every so often is met by a fill that waits for it.
    RecentPeak<16, 256> straying_peak_;
    double jitter_ = 0.0;
    // How late the capture that the takes are waiting for is, at most, so far (frames).
    double awaited_ = 0.0;
    double last_surplus_ = 0.0;
    // The spare the fill is held at, the lowest fill beyond the need over the last takes
    // watched (held as its negative), and how many takes this voice has watched, up to a span.
    double spare_ = MOST_SPARE_FRAMES;
    RecentPeak<16, WOBBLE_WATCH_TAKES / 16> lowest_surplus_;
    long watched_fill_ = 0;
    // The previous take's allowance and time since a capture (NaN: none), for the pace at which
    // the allowance changes as the clocks drift.
    double last_allowance_ = 0.0;
    double last_since_ = 0.0;
    // Input the resampler holds beyond the point it has played up to: what it was fed less what
    // its output stands for at the rate in force.
    double held_ = 0.0;
};

}  // namespace zavlo::audio
