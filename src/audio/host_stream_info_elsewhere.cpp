#include "audio/host_stream_info.h"

#include <portaudio.h>

#ifdef _WIN32
#include <pa_win_wasapi.h>
#endif

namespace zavlo::audio {

#ifdef _WIN32
namespace {

// WASAPI in shared mode, never exclusive: the streaming software keeps hearing the same devices.
// Windows' audio engine converts the rate, so that a device runs at the one rate the window
// picks for both streams (shared mode otherwise refuses any rate but the device's mix rate).
PaWasapiStreamInfo shared_with_conversion() {
    PaWasapiStreamInfo info{};
    info.size = sizeof(PaWasapiStreamInfo);
    info.hostApiType = paWASAPI;
    info.version = 1;
    info.flags = paWinWasapiAutoConvert;
    return info;
}

}  // namespace
#endif

void* host_stream_info([[maybe_unused]] int device_index) {
#ifdef _WIN32
    static PaWasapiStreamInfo wasapi = shared_with_conversion();
    const PaDeviceInfo* device = Pa_GetDeviceInfo(device_index);
    if (device != nullptr && device->hostApi == Pa_HostApiTypeIdToHostApiIndex(paWASAPI))
        return &wasapi;
#endif
    return nullptr;
}

}  // namespace zavlo::audio
