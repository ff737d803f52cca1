#pragma once

#include <initializer_list>

namespace zavlo::audio {

// The rate a stream of the window is opened at first: the integer part of the smallest of the
// given device default rates and 48000, so that both engine streams run at one rate where their
// devices allow it and no stream goes above 48000. (An engine stream whose device refuses it
// opens at the device's own default, and the voice is resampled between the two.) A rate that is
// not a finite number is passed over: converting it to int would be undefined, and PortAudio
// reports a usable default for every real device.
int stream_rate(std::initializer_list<double> device_default_rates);

}  // namespace zavlo::audio
