/*
 * Copies what PortAudio reports about each device into strings and numbers the result owns, so the
 * list does not point into PortAudio's memory.
 */
#include "audio/device_enumeration.h"

#include <portaudio.h>

#include "audio/audio_host_quirks.h"

namespace zavlo::audio {

DeviceEnumeration enumerate_devices() {
    DeviceEnumeration result;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    // A negative count is a PortAudio error code; zero passes on and gives an empty list without
    // an error.
    if (count < 0) {
        result.error = Pa_GetErrorText(count);
        return result;
    }
    result.devices.reserve(static_cast<std::size_t>(count));
    const int only_host_api = host_quirks::listed_host_api();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info == nullptr) {
            result.error = Pa_GetErrorText(paInvalidDevice);
            return result;
        }
        // A negative only_host_api lets every device through. Skipped devices leave gaps, so a
        // device's place in the vector can differ from its index.
        if (only_host_api >= 0 && info->hostApi != only_host_api) continue;
        DeviceInfo device;
        device.index = i;
        device.name = info->name != nullptr ? info->name : "";
        device.max_input_channels = info->maxInputChannels;
        device.max_output_channels = info->maxOutputChannels;
        device.default_sample_rate = info->defaultSampleRate;
        if (const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
            api != nullptr && api->name != nullptr)
            device.host_api = api->name;
        result.devices.push_back(std::move(device));
    }
    return result;
}

}  // namespace zavlo::audio
