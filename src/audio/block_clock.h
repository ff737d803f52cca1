#pragma once

namespace zavlo::audio {

// A stream's callback times, smoothed: a device delivers its blocks at a steady rate on a clock of
// its own, but the callbacks that carry them reach us with jitter (scheduling, a sound server's
// own buffering, bursts). A delay-locked loop tracks where each block "really" fell and the
// device's period; how far the callbacks stray from it is remembered as a slowly released peak.
// No allocation and no system call: each stream's callback runs its own.
class BlockClock {
  public:
    // Forgets everything; the next tick starts afresh from a period of `nominal_period` seconds.
    void reset() noexcept {
        ticks_ = 0;
        learnt_ = false;
    }
    // A callback at `seconds` (a monotonic clock shared by every stream).
    void tick(double seconds, double nominal_period) noexcept;

    // The smoothed time of the latest callback and the period between callbacks, in seconds.
    double time() const noexcept { return time_; }
    double period() const noexcept { return period_; }
    // The peaks (slowly released) of how late and how early callbacks came against their
    // smoothed times, in seconds.
    double late_peak() const noexcept { return late_peak_; }
    double early_peak() const noexcept { return early_peak_; }
    // Past the loop's wide opening: the smoothed times no longer follow each callback's jitter.
    bool locked() const noexcept { return ticks_ >= LOCKING_TICKS; }

    static constexpr long LOCKING_TICKS = 48;
    static constexpr long RELOCKING_TICKS = 8;

  private:
    void start_again(double seconds) noexcept;

    long ticks_ = 0;
    // The device's period has been learnt (the loop locked once since the last reset): a stall
    // does not change it.
    bool learnt_ = false;
    double time_ = 0.0;
    double next_ = 0.0;
    double period_ = 0.0;
    double late_peak_ = 0.0;
    double early_peak_ = 0.0;
};

}  // namespace zavlo::audio
