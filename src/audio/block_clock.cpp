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
// The peaks fall by this share a callback (a time constant of about a second at 48 kHz).
constexpr double PEAK_RELEASE = 1.0 / 47.0;

}  // namespace

void BlockClock::tick(double seconds, double nominal_period) noexcept {
    if (!std::isfinite(seconds)) return;
    if (ticks_ > 0 && std::fabs(seconds - next_) > LOST_PERIODS * period_) {
        // A stall: where the blocks fall starts again from here. A locked loop still knows the
        // device's period, so it locks again within a few callbacks.
        if (ticks_ < LOCKING_TICKS) {
            ticks_ = 0;
        } else {
            ticks_ = LOCKING_TICKS - RELOCKING_TICKS + 1;  // this callback the first of them
            time_ = seconds;
            next_ = seconds + period_;
            late_peak_ = early_peak_ = 0.0;
            return;
        }
    }
    if (ticks_ == 0) {
        time_ = seconds;
        period_ = nominal_period;
        next_ = seconds + nominal_period;
        late_peak_ = early_peak_ = 0.0;
        ticks_ = 1;
        return;
    }
    // A second-order loop: the error against the predicted time moves the time and the period.
    const double omega = 2.0 * std::numbers::pi * bandwidth_hz(ticks_) * period_;
    const double error = seconds - next_;
    time_ = next_;
    next_ += std::numbers::sqrt2 * omega * error + period_;
    period_ += omega * omega * error;
    ++ticks_;
    // While the loop is wide open its errors are its own as much as the callbacks'.
    if (!locked()) return;
    late_peak_ = std::max(error, late_peak_ * (1.0 - PEAK_RELEASE));
    early_peak_ = std::max(-error, early_peak_ * (1.0 - PEAK_RELEASE));
}

}  // namespace zavlo::audio
