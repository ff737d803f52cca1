#include "audio/fill_controller.h"

#include <algorithm>
#include <cmath>

namespace zavlo::audio {

namespace {

// The loop's natural frequency is one radian per 200 takes (about 4 s at 48 kHz in blocks of
// 1024), critically damped; a take moves the fill by a block's frames per unit of speed-up.
constexpr double NATURAL = 1.0 / 200.0;
// The low-pass of the error: a time constant of 32 takes, against callbacks' jitter.
constexpr double SMOOTHING = 1.0 / 32.0;
// Within this many frames of the target the rate is left as it is, so that where the clocks agree
// the voice is played at exactly the rate it was captured.
constexpr double DEAD_BAND = 24.0;
// The rate changes by at most this much from one take to the next, so the voice's pitch glides.
constexpr double MAX_STEP = 2e-5;

}  // namespace

void FillController::reset() noexcept {
    started_ = false;
    filtered_ = 0.0;
    integral_ = 0.0;
    speed_up_ = 0.0;
}

double FillController::update(double fill_frames, double target_frames,
                              double feed_forward) noexcept {
    const double off = fill_frames - target_frames;
    if (!started_) {
        started_ = true;
        filtered_ = off;
    }
    filtered_ += SMOOTHING * (off - filtered_);
    const double error = filtered_ > DEAD_BAND    ? filtered_ - DEAD_BAND
                         : filtered_ < -DEAD_BAND ? filtered_ + DEAD_BAND
                                                  : 0.0;
    const double proportional = 2.0 * NATURAL / block_;
    const double integral = NATURAL * NATURAL / block_;
    // The integral learns only while the loop is not at its limits: a large error (a fill that
    // opened far off, a need that changed at once) is met at the greatest speed-up without
    // winding up an integral that would then carry the fill as far past its target.
    const double unlimited = feed_forward + proportional * error + integral_;
    if (std::fabs(unlimited) < MAX_SPEED_UP || unlimited * error < 0.0) {
        integral_ = std::clamp(integral_ + integral * error, -MAX_SPEED_UP, MAX_SPEED_UP);
    }
    const double wanted =
        std::clamp(feed_forward + proportional * error + integral_, -MAX_SPEED_UP, MAX_SPEED_UP);
    speed_up_ = std::clamp(wanted, speed_up_ - MAX_STEP, speed_up_ + MAX_STEP);
    return speed_up_;
}

}  // namespace zavlo::audio
