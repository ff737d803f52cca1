#pragma once

#include <string>

#include "audio/device_enumeration.h"

namespace zavlo::audio {

// A device as it is found again after PortAudio has been started anew, when its index may have
// changed: its name, the host API that lists it, and which of the devices of that name in that
// host API and direction it is (two identical USB microphones share a name).
struct DeviceKey {
    std::string name;
    std::string host_api;  // empty: any host API (a name remembered without one)
    int occurrence = 0;    // 0 for the first device of that name, 1 for the second, ...
};

// The key of the device at PortAudio index `index` in `catalogue`, counted among the devices
// with channels in that direction; an empty key when no device has that index.
DeviceKey key_of(const DeviceEnumeration& catalogue, int index, bool input);

// The device of `catalogue` that `key` names in that direction, or nullptr.
const DeviceInfo* find_device(const DeviceEnumeration& catalogue, const DeviceKey& key, bool input);

}  // namespace zavlo::audio
