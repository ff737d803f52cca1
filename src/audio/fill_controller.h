#pragma once

namespace zavlo::audio {

// Holds the voice's fill at a target by playing the voice slightly faster or slower: a
// proportional-integral loop on a low-pass of the fill's error, slow and smooth enough that the
// voice's pitch glides by parts per million, fast enough to follow devices whose clocks drift
// apart by a few hundred ppm within seconds. No allocation, no system call: the output callback
// runs it.
class FillController {
  public:
    explicit FillController(double block_frames) noexcept : block_(block_frames) {}

    // Forgets everything; the next update starts at the nominal rate.
    void reset() noexcept;
    // Takes the fill and its target at a take (in frames) and a speed-up known to be needed
    // already, and returns the share by which the voice is to be played faster than it was
    // captured (negative: slower) until the next take.
    double update(double fill_frames, double target_frames, double feed_forward = 0.0) noexcept;

    double speed_up() const noexcept { return speed_up_; }
    double error() const noexcept { return filtered_; }

    // The speed-up never exceeds this (3000 ppm, a twentieth of a semitone: inaudible).
    static constexpr double MAX_SPEED_UP = 3e-3;

  private:
    double block_;
    bool started_ = false;
    double filtered_ = 0.0;
    double integral_ = 0.0;
    double speed_up_ = 0.0;
};

}  // namespace zavlo::audio
