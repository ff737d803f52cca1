/*
 * Turns a device index into a key and a key back into a device, both by counting like-named
 * devices in catalogue order, so the two loops must keep matching conditions.
 */
#include "audio/device_key.h"

namespace zavlo::audio {

namespace {

bool has_direction(const DeviceInfo& device, bool input) {
    return (input ? device.max_input_channels : device.max_output_channels) > 0;
}

}  // namespace

DeviceKey key_of(const DeviceEnumeration& catalogue, int index, bool input) {
    DeviceKey key;
    const DeviceInfo* target = nullptr;
    for (const DeviceInfo& device : catalogue.devices) {
        if (device.index == index) target = &device;
    }
    if (target == nullptr) return key;
    key.name = target->name;
    key.host_api = target->host_api;
    for (const DeviceInfo& device : catalogue.devices) {
        // Only earlier devices count: of three alike at indices 2, 5 and 7, index 5 gets
        // occurrence 1.
        if (&device == target) break;
        if (has_direction(device, input) && device.name == key.name &&
            device.host_api == key.host_api)
            ++key.occurrence;
    }
    return key;
}

const DeviceInfo* find_device(const DeviceEnumeration& catalogue, const DeviceKey& key,
                              bool input) {
    int seen = 0;
    for (const DeviceInfo& device : catalogue.devices) {
        if (!has_direction(device, input) || device.name != key.name) continue;
        if (!key.host_api.empty() && device.host_api != key.host_api) continue;
        // Compares before counting, so occurrence 0 returns the first match; one past the last
        // match ends in nullptr.
        if (seen++ == key.occurrence) return &device;
    }
    return nullptr;
}

}  // namespace zavlo::audio
