#include "audio/elastic_voice.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace zavlo::audio {

namespace {

// The resampler is fed in small pieces, so that it never holds much more than its filter's reach.
constexpr std::size_t FEED_FRAMES = 32;
// The resampler's ratio is a fraction over this unit, its phase's resolution. On a change of
// ratio it rescales its phase by the new denominator over the old in 32 bits, so neither may
// exceed 2^16; and it reduces the fraction first, truncating its phase to the coarser one, so the
// unit is a prime (only 1 itself reduces). Steps of 15 ppm: the voice's pitch is off the loop's
// by a hundredth of a cent at most.
constexpr unsigned RATIO_UNIT = 65521;
// The resampler's second quality: a 16-tap filter, whose error on the voice lies well over 60 dB
// down, at a seventh of the cost of the band-limited converters that reach 97 dB.
constexpr int RESAMPLER_QUALITY = 1;
// Any rate (the sample rates of the voice on both sides are the same; only the ratio matters).
constexpr unsigned NOMINAL_RATE = 48000;
// However steady the callbacks, a capture may come this share of a block late. What the voice
// has seen of late captures is held for a minute and a half; a machine that delays one every few
// minutes (another program's burst of work, a driver's) would find the allowance back at its
// least by then, and the first capture of half a block late at the wrong phase would leave a
// take without voice.
constexpr double LEAST_JITTER_BLOCKS = 0.5;
// Beyond the latest capture seen, room for one a little later still (frames).
constexpr double JITTER_MARGIN = 32.0;
// The extra block falls from whole to nothing over this share of a block of the captures' phase.
constexpr double GLIDE_BLOCKS = 0.5;
// The spare falls by at most this much a take (the voice then plays 244 ppm fast: inaudible).
constexpr double SPARE_FALL_PER_TAKE = 0.25;
// A fill that comes this near running short (the resampler's reach and 16 frames) at a take is a
// near miss.
constexpr double NEAR_MISS_FRAMES = 24.0;

}  // namespace

ElasticVoice::ElasticVoice(std::size_t block_frames)
    : block_(static_cast<double>(block_frames)),
      resampler_(nullptr),
      controller_(static_cast<double>(block_frames)),
      block_samples_(block_frames),
      zeros_(FEED_FRAMES, 0.0f) {
    int error = 0;
    // Opened on a ratio that is no simple fraction, so that the filter's table is laid out at
    // its largest here: later ratios (all within a few thousandths of 1) then never make the
    // resampler allocate in the output callback.
    ratio_num_ = RATIO_UNIT + 1;
    resampler_ = speex_resampler_init_frac(1, ratio_num_, RATIO_UNIT, NOMINAL_RATE, NOMINAL_RATE,
                                           RESAMPLER_QUALITY, &error);
    if (resampler_ == nullptr) throw std::bad_alloc();
    reset();
}

ElasticVoice::~ElasticVoice() {
    speex_resampler_destroy(resampler_);
}

void ElasticVoice::reset() noexcept {
    stop();
    controller_.reset();
    watched_ = 0;
    straying_peak_.clear();
    jitter_ = LEAST_JITTER_BLOCKS * block_;
    awaited_ = 0.0;
    last_surplus_ = 0.0;
    last_since_ = std::numeric_limits<double>::quiet_NaN();
    spare_ = MOST_SPARE_FRAMES;
    lowest_surplus_.clear();
    watched_fill_ = 0;
}

void ElasticVoice::stop() noexcept {
    running_ = false;
    block_length_ = block_used_ = 0;
    silence_left_ = 0;
    held_ = 0.0;
}

double ElasticVoice::allowance(double since_capture) const noexcept {
    // Each capture due up to `jitter_` before the take may not be in yet: a block for each, fading
    // out over the glide for captures due earlier still (with bursts, more than one).
    double blocks = 0.0;
    for (double due = since_capture; due < jitter_ + GLIDE_BLOCKS * block_; due += block_) {
        blocks += std::clamp(1.0 - (due - jitter_) / (GLIDE_BLOCKS * block_), 0.0, 1.0);
    }
    return block_ * blocks;
}

void ElasticVoice::watch(const TakeTiming& timing) noexcept {
    const double straying = std::isfinite(timing.straying) ? timing.straying : 0.0;
    // A take that finds the capture due missing shows how late captures come, at least; it counts
    // once that capture is in on the clock it kept. One so late that its clock starts again (a
    // stalled stream, seen as the clocks unlocked) says nothing of the jitter that the fill is to
    // cover, and a fill held for it for the next minute and a half would overflow the queue.
    const double missing = timing.since_capture - block_;
    if (missing > 0.0) awaited_ = std::max(awaited_, std::min(missing, 2.0 * block_));
    double seen = straying;
    if (missing <= 0.0) {
        seen = std::max(seen, awaited_);
        awaited_ = 0.0;
    }
    jitter_ = std::max(LEAST_JITTER_BLOCKS * block_, straying_peak_.add(seen + JITTER_MARGIN));
}

double ElasticVoice::fit_spare(double since) noexcept {
    // Not while a capture is later than the allowance waits for: the jitter learns that one.
    if (since - block_ > jitter_) return 0.0;
    // A near miss stays the lowest fill for as long as the fill is watched, so the spare falls
    // only after that long clear of the need, and a fresh voice only once watched that long.
    const double lowest = -lowest_surplus_.add(-last_surplus_);
    if (last_surplus_ < NEAR_MISS_FRAMES) {
        spare_ = MOST_SPARE_FRAMES;
        return 0.0;
    }
    if (watched_fill_ < WOBBLE_WATCH_TAKES) {
        ++watched_fill_;
        return 0.0;
    }
    // As much again as the fill was seen to fall below its target stays in hand beyond the
    // least: a wobble somewhat deeper than the last minute and a half's still leaves it whole.
    const double wobble = std::max(0.0, spare_ - lowest);
    const double fall = std::min(
        {SPARE_FALL_PER_TAKE, lowest - LEAST_SPARE_FRAMES - wobble, spare_ - LEAST_SPARE_FRAMES});
    if (fall <= 0.0) return 0.0;
    spare_ -= fall;
    return fall;
}

bool ElasticVoice::open(BlockQueue& queue, const BlockQueue::Contents& counted,
                        std::size_t& queued_blocks, double since_capture,
                        double early_blocks) noexcept {
    // The voice opens with exactly the fill it is to hold: older blocks go before anything is
    // heard, and a short fill is made up with silence, so the loop never has to build or shed
    // it by playing the voice at another pitch.
    const double wanted = block_ + spare_ + allowance(since_capture) + early_blocks * block_;
    double queued = static_cast<double>(queued_blocks) * block_;
    std::size_t dropped = 0;
    while (dropped < queued_blocks && queued - block_ >= wanted) {
        ++dropped;
        queued -= block_;
    }
    // The fill was measured on the blocks counted: a capture that came since may have pushed the
    // oldest of them out, and a voice opened on the newer one in its place would take it for the
    // capture still to come and run dry a take later. It opens at the next take instead.
    const bool partly = queued > wanted && dropped < queued_blocks;
    std::size_t length = 0;
    if (!queue.drop_as_counted(counted, dropped, partly ? block_samples_.data() : nullptr,
                               block_samples_.size(), &length)) {
        return false;
    }
    stop();
    // Without its filter's leading zeros: the voice opens on the fill counted, not half a
    // filter later.
    speex_resampler_reset_mem(resampler_);
    speex_resampler_skip_zeros(resampler_);
    queued_blocks -= dropped;
    if (partly) {
        --queued_blocks;
        block_length_ = length;
        block_used_ = std::min(length, static_cast<std::size_t>(std::lround(queued - wanted)));
    } else {
        silence_left_ = static_cast<std::size_t>(std::lround(wanted - queued));
    }
    running_ = true;
    return true;
}

bool ElasticVoice::next_input(BlockQueue& queue, const float** data, std::size_t* frames) noexcept {
    if (silence_left_ > 0) {
        *data = zeros_.data();
        *frames = std::min(silence_left_, FEED_FRAMES);
        return true;
    }
    if (block_used_ == block_length_) {
        std::size_t length = 0;
        if (!queue.take(block_samples_.data(), block_samples_.size(), &length) || length == 0) {
            return false;
        }
        block_length_ = length;
        block_used_ = 0;
    }
    *data = block_samples_.data() + block_used_;
    *frames = std::min(block_length_ - block_used_, FEED_FRAMES);
    return true;
}

void ElasticVoice::consume(std::size_t frames) noexcept {
    if (silence_left_ > 0) {
        silence_left_ -= std::min(frames, silence_left_);
    } else {
        block_used_ += std::min(frames, block_length_ - block_used_);
    }
}

VoiceTake ElasticVoice::render(BlockQueue& queue, float* out, std::size_t frames,
                               const TakeTiming& timing) noexcept {
    frames = std::min(frames, block_samples_.size());
    const auto silent = [&] {
        std::fill_n(out, frames, 0.0f);
        return VoiceTake{};
    };
    if (!std::isfinite(timing.since_capture)) return silent();  // nothing captured yet
    // A capture whose smoothed time lies after the take's came early: it counts as not in yet, so
    // that the fill seen does not depend on which side of the take it fell.
    double since = std::min(timing.since_capture, 4.0 * block_);
    double early_blocks = 0.0;
    while (since < 0.0) {
        since += block_;
        early_blocks += 1.0;
    }
    // Until the clocks lock (at a start, or again after a stream stalled), their times say
    // little of how the callbacks stray: a fresh voice waits, a running one goes on as it was.
    if (timing.locked) {
        watch({.since_capture = since, .straying = timing.straying});
    } else {
        awaited_ = 0.0;  // a stall, not a late capture
        // A stream that stalled or was opened again may come back on other terms (another
        // device, another drift): the fill is watched afresh with the most spare.
        spare_ = MOST_SPARE_FRAMES;
        watched_fill_ = 0;
    }
    std::size_t queued_blocks = std::min(timing.queued.blocks, queue.size());
    if (!running_) {
        if (!timing.locked) return silent();
        if (watched_ < WATCHED_TAKES) {
            ++watched_;
            return silent();
        }
        if (queued_blocks == 0) return silent();
        if (!open(queue, timing.queued, queued_blocks, since, early_blocks)) return silent();
    }

    // The fill beyond what this take and a capture that may yet come late need, whether that
    // capture is already in or not: the loop holds it at the spare.
    const double in_hand = static_cast<double>(queued_blocks) * block_ +
                           static_cast<double>(block_length_ - block_used_ + silence_left_) +
                           held_ - early_blocks * block_;
    const double allowed = allowance(since);
    last_surplus_ = in_hand - block_ - allowed;
    const double spare_fall = timing.locked ? fit_spare(since) : 0.0;
    // As the clocks drift the captures move against the takes and the allowance with them: the
    // voice is played faster or slower by as much at once, so the loop need not chase it.
    double pace = 0.0;
    if (std::fabs(since - last_since_) < 0.5 * block_) pace = (allowed - last_allowance_) / block_;
    last_allowance_ = allowed;
    last_since_ = since;
    // A falling spare is played out a little faster at once, likewise.
    const double speed_up = controller_.update(last_surplus_, spare_, spare_fall / block_ - pace);

    // The step nearest the loop's speed. The fill is counted with the ratio in force, so the loop
    // itself makes up for the step's error, and the ratio changes only when the loop's speed
    // crosses into the next step.
    auto ratio_num = static_cast<unsigned>(std::lround((1.0 + speed_up) * RATIO_UNIT));
    // 1 itself would cost the resampler up to a frame of its phase: the steps beside it, in turn.
    if (ratio_num == RATIO_UNIT) {
        above_one_ = !above_one_;
        ratio_num = above_one_ ? RATIO_UNIT + 1 : RATIO_UNIT - 1;
    }
    if (ratio_num != ratio_num_) {
        speex_resampler_set_rate_frac(resampler_, ratio_num, RATIO_UNIT, NOMINAL_RATE,
                                      NOMINAL_RATE);
        ratio_num_ = ratio_num;
    }
    const double ratio = static_cast<double>(ratio_num) / RATIO_UNIT;
    std::size_t produced = 0;
    while (produced < frames) {
        const float* input = nullptr;
        std::size_t available = 0;
        if (!next_input(queue, &input, &available)) {
            running_ = false;  // ran dry: the rest of this block is silence
            break;
        }
        auto used = static_cast<spx_uint32_t>(available);
        auto made = static_cast<spx_uint32_t>(frames - produced);
        if (speex_resampler_process_float(resampler_, 0, input, &used, out + produced, &made) !=
                RESAMPLER_ERR_SUCCESS ||
            (used == 0 && made == 0)) {
            running_ = false;
            break;
        }
        consume(used);
        produced += made;
        held_ += static_cast<double>(used) - static_cast<double>(made) * ratio;
    }
    std::fill(out + produced, out + frames, 0.0f);
    // A dry queue ends the voice but not what the loop has learnt of the clocks.
    if (!running_) stop();
    // This voice never jumps: a queue that overflows drops its oldest block itself.
    return {.frames = produced, .playing = running_, .skipped_frames = 0};
}

}  // namespace zavlo::audio
