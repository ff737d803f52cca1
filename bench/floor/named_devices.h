#pragma once

// The rig's microphone and speaker picked by name, for the floor bench's stream programs.

#include <cstdio>
#include <optional>

#include "audio/device_enumeration.h"
#include "audio/device_key.h"

namespace zavlo::bench {

struct NamedDevices {
    audio::DeviceEnumeration catalogue;  // holds what the two point at
    const audio::DeviceInfo* microphone = nullptr;
    const audio::DeviceInfo* speaker = nullptr;
};

// The first input device named `microphone` and output device named `speaker`, of any host API;
// none (said on stderr) when either is not listed. Needs a live PortAudio session.
inline std::optional<NamedDevices> find_named_devices(const char* microphone, const char* speaker) {
    NamedDevices found{.catalogue = audio::enumerate_devices()};
    found.microphone =
        find_device(found.catalogue, {.name = microphone, .host_api = {}, .occurrence = 0}, true);
    found.speaker =
        find_device(found.catalogue, {.name = speaker, .host_api = {}, .occurrence = 0}, false);
    if (found.microphone == nullptr || found.speaker == nullptr) {
        std::fprintf(stderr, "the devices are not listed\n");
        return std::nullopt;
    }
    return found;
}

}  // namespace zavlo::bench
