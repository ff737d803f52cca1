#include "audio/block_clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zavlo::audio {

namespace {

// The loop opens wide, to lock within a few blocks, and narrows as it learns the period, until
// jitter of half a block moves the smoothed times by a frame or so.
double bandwidth_hz(long ticks) {
    if (ticks < BlockClock::LOCKING_TICKS) return 2.0;
    if (ticks < 10 * BlockClock::LOCKING_TICKS) return 0.2;
    return 0.02;
}

// A callback this many periods away from where it was due means the stream stalled: the loop
// starts again from it rather than dragging its times over the gap.
constexpr double LOST_PERIODS = 4.0;
// A callback this many periods earlier than due, just after a stall, is a block the stall held
// back (jitter makes a callback at most half a period early against one that came late).
constexpr double HELD_BACK_PERIODS = 0.75;
// The peaks fall by this share a callback (a time constant of about a second at 48 kHz).
constexpr double PEAK_RELEASE = 1.0 / 47.0;

}  // namespace

void BlockClock::start_again(double seconds) noexcept {
    ticks_ = LOCKING_TICKS - RELOCKING_TICKS + 1;  // this callback the first of them
    time_ = seconds;
    next_ = seconds + period_;
    late_peak_ = early_peak_ = 0.0;
}

void BlockClock::tick(double seconds, double nominal_period) noexcept {
    if (!std::isfinite(seconds)) return;
    if (ticks_ > 0 && std::fabs(seconds - next_) > LOST_PERIODS * period_) {
        // A stall: where the blocks fall starts again from here. A loop that has locked once
        // still knows the device's period, so it locks again within a few callbacks.
        if (learnt_) return start_again(seconds);
        ticks_ = 0;
    }
    if (ticks_ == 0) {
        time_ = seconds;
        period_ = nominal_period;
        next_ = seconds + nominal_period;
        late_peak_ = early_peak_ = 0.0;
        ticks_ = 1;
        return;
    }
    const double error = seconds - next_;
    // Relocking after a stall, the blocks held back by it may come back to back: they are passed
    // over, so that the loop locks on the blocks that come at the device's pace. (Starting again
    // at each of them instead would never lock on a device that hands over several blocks at
    // once.)
    const bool relocking = learnt_ && !locked();
    if (relocking && error < -HELD_BACK_PERIODS * period_) return;
    // A second-order loop: the error against the predicted time moves the time and the period
    // (the period not while relocking: it is known).
    const double omega = 2.0 * std::numbers::pi * bandwidth_hz(ticks_) * period_;
    time_ = next_;
    next_ += std::numbers::sqrt2 * omega * error + period_;
    if (!relocking) period_ += omega * omega * error;
    ++ticks_;
    learnt_ = learnt_ || locked();
    // While the loop is wide open its errors are its own as much as the callbacks'.
    if (!locked()) return;
    late_peak_ = std::max(error, late_peak_ * (1.0 - PEAK_RELEASE));
    early_peak_ = std::max(-error, early_peak_ * (1.0 - PEAK_RELEASE));
}

}  // namespace zavlo::audio
