#include "audio/device_enumeration.h"

#include <portaudio.h>

namespace zavlo::audio {

DeviceEnumeration enumerate_devices() {
    DeviceEnumeration result;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) {
        result.error = Pa_GetErrorText(count);
        return result;
    }
    result.devices.reserve(static_cast<std::size_t>(count));
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info == nullptr) {
            result.error = Pa_GetErrorText(paInvalidDevice);
            return result;
        }
        DeviceInfo device;
        device.index = i;
        device.name = info->name != nullptr ? info->name : "";
        device.max_input_channels = info->maxInputChannels;
        device.max_output_channels = info->maxOutputChannels;
        device.default_sample_rate = info->defaultSampleRate;
        result.devices.push_back(std::move(device));
    }
    return result;
}

}  // namespace zavlo::audio
