#include "audio/voice_bridge.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace zavlo::audio::bridge {
namespace {

// The resampler is fed in small pieces, so that it never holds much more than its filter's reach.
constexpr std::size_t FEED_FRAMES = 32;
// The ratio is a fraction over this unit. On a change of ratio the resampler rescales its phase
// by the new denominator over the old in 32 bits, so the unit stays below 2^16; it reduces the
// fraction first, truncating its phase to the coarser one, so the unit is a prime (only whole
// ratios reduce). Steps of 15 ppm, dithered from take to take to the ratio wanted.
constexpr unsigned RATIO_UNIT = 65521;
// A 16-tap filter: its error on the voice lies well over 60 dB down.
constexpr int RESAMPLER_QUALITY = 1;

// Wide open, then falling with the callbacks seen (as the power 1.5 of their count), down to the
// locked bandwidth after about half a minute.
double bandwidth_hz(long ticks) {
    if (ticks < DLL_LOCKING_TICKS) return DLL_OPENING_BANDWIDTH_HZ;
    const double share = static_cast<double>(DLL_LOCKING_TICKS) / static_cast<double>(ticks);
    return std::max(DLL_LOCKED_BANDWIDTH_HZ, DLL_OPENING_BANDWIDTH_HZ * share * std::sqrt(share));
}

// Just after a stall, a callback this many periods early is a block the stall held back.
constexpr double HELD_BACK_PERIODS = 0.75;

}  // namespace

void DelayLockedLoop::start_again(double seconds) noexcept {
    ticks_ = DLL_LOCKING_TICKS - DLL_RELOCKING_TICKS + 1;
    time_ = seconds;
    next_ = seconds + period_;
    late_peak_ = early_peak_ = 0.0;
}

void DelayLockedLoop::tick(double seconds, double nominal_period) noexcept {
    if (!std::isfinite(seconds)) return;
    if (ticks_ > 0 && std::fabs(seconds - next_) > DLL_STALL_PERIODS * period_) {
        if (learnt_) return start_again(seconds);
        ticks_ = 0;
    }
    if (ticks_ == 0) {
        age_ticks_ = 1;
        time_ = seconds;
        period_ = nominal_period;
        next_ = seconds + nominal_period;
        late_peak_ = early_peak_ = 0.0;
        ticks_ = 1;
        return;
    }
    const double error = seconds - next_;
    // Relocking, the blocks a stall held back may come back to back: the loop passes over them
    // and locks on the blocks that come at the device's pace.
    const bool relocking = learnt_ && !locked();
    if (relocking && error < -HELD_BACK_PERIODS * period_) return;
    // Relocking after a stall, wide open for the time; then as narrow as the callbacks seen since
    // the start allow (a stall moves where the blocks fall, not the device's period).
    const double omega =
        2.0 * std::numbers::pi * bandwidth_hz(relocking ? 0 : age_ticks_) * period_;
    ++age_ticks_;
    time_ = next_;
    next_ += std::numbers::sqrt2 * omega * error + period_;
    if (!relocking) period_ += omega * omega * error;
    ++ticks_;
    learnt_ = learnt_ || locked();
    // While the loop is wide open its errors are its own as much as the callbacks'.
    if (!locked()) return;
    const double keep = 1.0 - period_ / JITTER_RELEASE_S;
    late_peak_ = std::max(error, late_peak_ * keep);
    early_peak_ = std::max(-error, early_peak_ * keep);
}

VoiceBridge::VoiceBridge(std::size_t block_frames, double capture_rate_hz, double output_rate_hz)
    : block_(static_cast<double>(block_frames)),
      block_samples_(block_frames),
      zeros_(FEED_FRAMES, 0.0f) {
    set_rates(capture_rate_hz, output_rate_hz);
}

VoiceBridge::~VoiceBridge() {
    if (resampler_ != nullptr) speex_resampler_destroy(resampler_);
}

void VoiceBridge::set_rates(double capture_rate_hz, double output_rate_hz) {
    capture_rate_hz_ = capture_rate_hz;
    output_rate_hz_ = output_rate_hz;
    if (resampler_ != nullptr) speex_resampler_destroy(resampler_);
    resampler_ = nullptr;
    // Opened at the largest ratio the loop may ask for, so that its filter's table is laid out at
    // its largest here: later ratios never make the resampler allocate in the output callback.
    const double largest = capture_rate_hz / output_rate_hz * (1.0 + MAX_RATIO_PPM * 1e-6);
    ratio_num_ = static_cast<unsigned>(std::ceil(largest * RATIO_UNIT)) + 1;
    int error = 0;
    resampler_ = speex_resampler_init_frac(
        1, ratio_num_, RATIO_UNIT, static_cast<spx_uint32_t>(std::lround(capture_rate_hz)),
        static_cast<spx_uint32_t>(std::lround(output_rate_hz)), RESAMPLER_QUALITY, &error);
    if (resampler_ == nullptr) throw std::bad_alloc();
    reset();
}

void VoiceBridge::reset() noexcept {
    stop();
    steering_ = false;
    watched_ = 0;
    margin_frames_ = MIN_JITTER_MARGIN_BLOCKS * block_;
    target_frames_ = 0.0;
    delay_frames_ = 0.0;
    offset_ = 0.0;
    integral_ = 0.0;
    wander_ = 0.0;
    settling_takes_ = 0;
    measured_low_ = measured_high_ = 0.0;
    rounding_ = 0.0;
    loop_hz_ = RATIO_LOOP_LOCKING_HZ;
}

void VoiceBridge::stop() noexcept {
    running_ = false;
    block_length_ = block_used_ = 0;
    silence_left_ = 0;
    held_frames_ = 0.0;
}

double VoiceBridge::need_at(double phase) const noexcept {
    // One output block's worth, the frames since the newest capture due, and a block for each
    // capture due within the margin, which may not be in yet.
    const double missing =
        phase < margin_frames_ ? std::ceil((margin_frames_ - phase) / block_) : 0;
    return block_ * capture_rate_hz_ / output_rate_hz_ + phase + missing * block_;
}

double VoiceBridge::guaranteed_at(double phase) const noexcept {
    const double missing = phase < MIN_JITTER_MARGIN_BLOCKS * block_ ? 1.0 : 0.0;
    return block_ * capture_rate_hz_ / output_rate_hz_ + phase + missing * block_ + SAFETY_FRAMES;
}

double VoiceBridge::wanted_target(double phase, double measured_ratio) const noexcept {
    const double step = std::fmod(margin_frames_, block_);
    const double worst = need_at(step - 1e-9) + SAFETY_FRAMES;
    // How far the phase moves over the time the target takes to move a block at its slew (the
    // fractional part of the capture frames a take spans, times the takes in that time), and
    // how far it may move either way where the ratio has wandered lately.
    // By the DLLs' periods, not the loop's ratio: the loop's ratio also follows the target's own
    // moves, and a target that followed the phase would hold it at the nominal ratio.
    const double ratio = measured_ratio > 0.0 ? measured_ratio : capture_rate_hz_ / output_rate_hz_;
    const double span = block_ * ratio;
    const double lookahead_takes = 1.0 / (TARGET_SLEW_PPM * 1e-6 * ratio);
    const double sweep = (span - block_ * std::round(span / block_)) * lookahead_takes;
    // While settling, the DLLs' ratio is known only so well.
    const double wander =
        std::max(wander_, settling_takes_ > 0 ? SETTLING_RATIO_DOUBT_PPM * 1e-6 : 0.0) * span *
        lookahead_takes;
    if (std::fabs(sweep) + wander >= block_) return worst;
    // The need rises with the phase and steps up by a block where the phase falls below the
    // margin: a phase that may fall to that step within the lookahead (or within the DLLs'
    // wander of it) calls for the worst already. Where it rises, the target keeps up at its slew.
    const double low = phase + std::min(sweep, 0.0) - wander - SAFETY_FRAMES;
    const double high = phase + SAFETY_FRAMES;
    for (double at = step - block_; at <= step + block_; at += block_) {
        if (at > low && at <= high) return worst;
    }
    return need_at(phase) + SAFETY_FRAMES;
}

bool VoiceBridge::open(BlockQueue& queue, const BlockQueue::Contents& counted,
                       std::size_t& queued_blocks, double since) noexcept {
    // The voice opens with exactly the delay it is to hold: older blocks go before anything is
    // heard, and a short fill is made up with silence.
    const double wanted = target_frames_ - since;
    double queued = static_cast<double>(queued_blocks) * block_;
    std::size_t dropped = 0;
    while (dropped < queued_blocks && queued - block_ >= wanted) {
        ++dropped;
        queued -= block_;
    }
    // The fill was counted on these blocks: a capture that came since may have pushed the oldest
    // of them out, and a voice opened on the newer one in its place would take it for the capture
    // still to come and run dry a take later. It opens at the next take instead.
    const bool partly = queued > wanted && dropped < queued_blocks;
    std::size_t length = 0;
    if (!queue.drop_as_counted(counted, dropped, partly ? block_samples_.data() : nullptr,
                               block_samples_.size(), &length)) {
        return false;
    }
    stop();
    speex_resampler_reset_mem(resampler_);
    speex_resampler_skip_zeros(resampler_);
    queued_blocks -= dropped;
    if (partly) {
        --queued_blocks;
        block_length_ = length;
        block_used_ = std::min(length, static_cast<std::size_t>(std::lround(queued - wanted)));
    } else {
        silence_left_ = static_cast<std::size_t>(std::lround(std::max(0.0, wanted - queued)));
    }
    running_ = true;
    return true;
}

void VoiceBridge::steer(double error_frames) noexcept {
    // Wide while settling; then as wide as the error asks, up to the tracking limit, and
    // narrowing slowly as it settles, so that noise is not steered on.
    if (settling_takes_ > 0) {
        --settling_takes_;
        loop_hz_ = RATIO_LOOP_LOCKING_HZ;
    } else {
        const double asked = std::min(
            RATIO_LOOP_TRACKING_HZ,
            RATIO_LOOP_LOCKED_HZ * (1.0 + std::fabs(error_frames) / RATIO_LOOP_WIDENING_FRAMES));
        loop_hz_ =
            std::max(asked, RATIO_LOOP_LOCKED_HZ + (loop_hz_ - RATIO_LOOP_LOCKED_HZ) *
                                                       (1.0 - take_s() / RATIO_LOOP_NARROWING_S));
    }
    // Critically damped: the delay settles without overshoot.
    const double omega = 2.0 * std::numbers::pi * loop_hz_;
    const double limit = MAX_RATIO_PPM * 1e-6;
    const double proportional = 2.0 * omega / capture_rate_hz_ * error_frames;
    const double unlimited = proportional + integral_;
    // The integral learns only while the ratio is within its limits, or is coming back, and
    // while the ratio can glide as fast as the loop asks: a loop that learnt on while the glide
    // held it back would overshoot and swing for tens of seconds.
    const double step = MAX_RATIO_STEP_PPM * 1e-6;
    const bool held_back =
        std::fabs(unlimited - offset_) > step && (unlimited - offset_) * error_frames > 0.0;
    if (!held_back && (std::fabs(unlimited) < limit || unlimited * error_frames < 0.0)) {
        integral_ = std::clamp(
            integral_ + omega * omega / capture_rate_hz_ * error_frames * take_s(), -limit, limit);
    }
    // The ratio glides from take to take: the loop's answer to the DLLs' last frame of noise is
    // not heard as a waver within a block.
    offset_ = std::clamp(std::clamp(proportional + integral_, -limit, limit), offset_ - step,
                         offset_ + step);
}

void VoiceBridge::watch_wander(double measured_ratio) noexcept {
    // How far the clocks' ratio by the DLLs has wandered lately, once settled (while settling it
    // says as much of the DLLs as of the clocks; and the loop's own ratio also follows the
    // target's moves), released over the target's lookahead.
    const double release_s = block_ / (TARGET_SLEW_PPM * 1e-6 * output_rate_hz_);
    wander_ *= 1.0 - take_s() / release_s;
    const double ratio = measured_ratio / (capture_rate_hz_ / output_rate_hz_) - 1.0;
    if (settling_takes_ > 0 || !(measured_ratio > 0.0)) {
        measured_low_ = measured_high_ = ratio;
        return;
    }
    measured_low_ = std::min(measured_low_, ratio);
    measured_high_ = std::max(measured_high_, ratio);
    measured_low_ += (ratio - measured_low_) * take_s() / release_s;
    measured_high_ += (ratio - measured_high_) * take_s() / release_s;
    wander_ = std::max(wander_, measured_high_ - measured_low_);
}

void VoiceBridge::apply_ratio() noexcept {
    // The step nearest the ratio wanted plus what earlier steps fell short of it: from take to
    // take the steps average out at the ratio wanted, finer than the unit.
    const double wanted = capture_rate_hz_ / output_rate_hz_ * (1.0 + offset_) * RATIO_UNIT;
    auto num = static_cast<unsigned>(std::lround(wanted + rounding_));
    // A whole ratio would reduce to a coarser unit and cost the resampler its phase: the step
    // beside it.
    if (num % RATIO_UNIT == 0) num += wanted + rounding_ >= static_cast<double>(num) ? 1 : -1;
    rounding_ = std::clamp(rounding_ + wanted - static_cast<double>(num), -1.0, 1.0);
    if (num != ratio_num_) {
        speex_resampler_set_rate_frac(resampler_, num, RATIO_UNIT,
                                      static_cast<spx_uint32_t>(std::lround(capture_rate_hz_)),
                                      static_cast<spx_uint32_t>(std::lround(output_rate_hz_)));
        ratio_num_ = num;
    }
}

bool VoiceBridge::next_input(BlockQueue& queue, const float** data, std::size_t* frames) noexcept {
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

void VoiceBridge::consume(std::size_t frames) noexcept {
    if (silence_left_ > 0) {
        silence_left_ -= std::min(frames, silence_left_);
    } else {
        block_used_ += std::min(frames, block_length_ - block_used_);
    }
}

VoiceTake VoiceBridge::render(BlockQueue& queue, float* out, std::size_t frames,
                              const TakeTiming& timing) noexcept {
    frames = std::min(frames, block_samples_.size());
    const auto silent = [&] {
        std::fill_n(out, frames, 0.0f);
        return VoiceTake{};
    };
    if (!std::isfinite(timing.since_capture_frames)) return silent();  // nothing captured yet
    const double since = std::clamp(timing.since_capture_frames, -4.0 * block_, 4.0 * block_);
    const double phase = since - block_ * std::floor(since / block_);
    if (timing.locked) {
        const double jitter = std::isfinite(timing.jitter_frames) ? timing.jitter_frames : 0.0;
        margin_frames_ = std::clamp(jitter + JITTER_EXTRA_FRAMES, MIN_JITTER_MARGIN_BLOCKS * block_,
                                    MAX_JITTER_MARGIN_BLOCKS * block_);
    } else {
        // A stream stalled or came back: the loop settles afresh once the DLLs have locked.
        settling_takes_ = settling_takes();
    }
    std::size_t queued_blocks = std::min(timing.queued.blocks, queue.size());
    if (!running_) {
        if (!timing.locked) return silent();
        if (watched_ < DLL_LOCKING_TICKS) {
            ++watched_;
            return silent();
        }
        if (queued_blocks == 0) return silent();
        if (!steering_) settling_takes_ = settling_takes();
        target_frames_ = wanted_target(phase, timing.measured_ratio);
        if (!open(queue, timing.queued, queued_blocks, since)) return silent();
        steering_ = true;
    }

    const double in_hand = static_cast<double>(queued_blocks) * block_ +
                           static_cast<double>(block_length_ - block_used_ + silence_left_) +
                           held_frames_;
    delay_frames_ = in_hand + since;
    if (timing.locked) {
        watch_wander(timing.measured_ratio);
        // The target comes down at its slew and goes up at a pitch still within the voice's
        // goal (both fast while settling, so the opening's worst-phase target comes down to the
        // phase's need within the settling time): where the margin grows, the extra fill is
        // built without a step in pitch. Only the need of a capture half a block late, which no
        // voice may miss, lifts it at once.
        const double wanted = wanted_target(phase, timing.measured_ratio);
        const bool settling = settling_takes_ > 0;
        const double rise = (settling ? SETTLING_TARGET_SLEW_PPM : TARGET_RISE_PPM) * 1e-6 * block_;
        const double fall = (settling ? SETTLING_TARGET_SLEW_PPM : TARGET_SLEW_PPM) * 1e-6 * block_;
        target_frames_ += std::clamp(wanted - target_frames_, -fall, rise);
        target_frames_ = std::max(target_frames_, guaranteed_at(phase));
        // Settling lasts until the target has reached what is wanted: a margin learnt in the
        // first seconds is built at the settling pace, not at the settled one.
        if (settling_takes_ == 1 && wanted - target_frames_ > 1.0) settling_takes_ = 2;

        const double error = delay_frames_ - target_frames_;
        const double band = settling_takes_ > 0 ? RATIO_LOOP_DEAD_BAND_FRAMES : 0.0;
        steer(std::copysign(std::max(0.0, std::fabs(error) - band), error));
    }
    apply_ratio();

    const double ratio = static_cast<double>(ratio_num_) / RATIO_UNIT;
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
        held_frames_ += static_cast<double>(used) - static_cast<double>(made) * ratio;
    }
    std::fill(out + produced, out + frames, 0.0f);
    // A dry queue ends the voice, not what the loop has learnt of the clocks.
    if (!running_) stop();
    // This bridge never jumps: a queue that overflows drops its oldest block itself.
    return {.frames = produced, .playing = running_, .skipped_frames = 0};
}

}  // namespace zavlo::audio::bridge
