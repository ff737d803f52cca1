#include "audio/host_stream_info.h"

#include <portaudio.h>

#include <algorithm>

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

bool on_wasapi(int device_index) {
    const PaDeviceInfo* device = Pa_GetDeviceInfo(device_index);
    return device != nullptr && device->hostApi == Pa_HostApiTypeIdToHostApiIndex(paWASAPI);
}

}  // namespace
#endif

void* host_stream_info([[maybe_unused]] int device_index) {
#ifdef _WIN32
    static PaWasapiStreamInfo wasapi = shared_with_conversion();
    if (on_wasapi(device_index)) return &wasapi;
#endif
    return nullptr;
}

// WASAPI's default for interactive use is one period of Windows' audio engine (10 ms), and its
// shared buffer is as long as the latency asked for: shorter than one of the program's blocks,
// each callback must fill it just as it runs dry, and the sound breaks at every late wake-up
// (under Wine on the rig, several times a second). Three blocks: one being filled, one in hand,
// and room for a late wake-up (two still broke under Wine on a busy machine).
double host_suggested_latency([[maybe_unused]] int device_index, double default_low,
                              [[maybe_unused]] double sample_rate,
                              [[maybe_unused]] unsigned long block_frames) {
#ifdef _WIN32
    if (on_wasapi(device_index) && sample_rate > 0.0)
        return std::max(default_low, 3.0 * double(block_frames) / sample_rate);
#endif
    return default_low;
}

}  // namespace zavlo::audio
