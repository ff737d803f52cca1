#pragma once

#include <initializer_list>

namespace zavlo::audio {

// The rate every stream of the window runs at: the integer part of the smallest of the given
// device default rates and 48000, so that nothing is ever resampled and no stream goes above
// 48000. A rate that is not a finite number is passed over: converting it to int would be
// undefined, and PortAudio reports a usable default for every real device.
int stream_rate(std::initializer_list<double> device_default_rates);

}  // namespace zavlo::audio
