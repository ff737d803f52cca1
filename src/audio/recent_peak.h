#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

namespace zavlo::audio {

// The highest of the values added over the last STRETCHES stretches of STRETCH values each (the
// current stretch included): a peak that is held for a known span and then let go at once, in
// constant time and memory, for the real-time callbacks.
template <std::size_t STRETCHES, std::size_t STRETCH>
class RecentPeak {
  public:
    RecentPeak() noexcept { clear(); }

    void clear() noexcept {
        peaks_.fill(-std::numeric_limits<double>::infinity());
        current_ = 0;
        count_ = 0;
    }
    // Adds a value and returns the peak, this value included.
    double add(double value) noexcept {
        peaks_[current_] = std::max(peaks_[current_], value);
        const double peak = *std::max_element(peaks_.begin(), peaks_.end());
        if (++count_ == STRETCH) {
            count_ = 0;
            current_ = (current_ + 1) % STRETCHES;
            peaks_[current_] = -std::numeric_limits<double>::infinity();
        }
        return peak;
    }

  private:
    std::array<double, STRETCHES> peaks_;
    std::size_t current_ = 0;
    std::size_t count_ = 0;
};

}  // namespace zavlo::audio
