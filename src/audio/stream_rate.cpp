#include "audio/stream_rate.h"

#include <cmath>

namespace zavlo::audio {

int stream_rate(std::initializer_list<double> device_default_rates) {
    double smallest = 48000.0;
    for (const double rate : device_default_rates) {
        if (std::isfinite(rate) && rate < smallest) smallest = rate;
    }
    // Below int's range the result is an invalid rate all the same; clamp so the cast is defined.
    if (smallest < -2147483648.0) smallest = -2147483648.0;
    return static_cast<int>(smallest);
}

}  // namespace zavlo::audio
