#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zavlo::audio {

struct DeviceInfo {
    int index = -1;    // PortAudio's global device index; streams open on it
    std::string name;  // UTF-8 bytes exactly as PortAudio reports them, never shortened
    int max_input_channels = 0;
    int max_output_channels = 0;
    double default_sample_rate = 0.0;
    std::string host_api;  // PortAudio's name of the host API that lists it, e.g. "ALSA"
};

struct DeviceEnumeration {
    std::vector<DeviceInfo> devices;   // ascending index; those read before a failure stay
    std::optional<std::string> error;  // PortAudio's description of the failure, if any
};

// Every device PortAudio knows, in index order. Needs a live PortAudioSession; without one the
// result is an error ("PortAudio not initialized"). No devices at all is no error.
DeviceEnumeration enumerate_devices();

}  // namespace zavlo::audio
