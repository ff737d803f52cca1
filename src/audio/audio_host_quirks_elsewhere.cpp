#include "audio/audio_host_quirks.h"

#include <portaudio.h>

#include <cstdlib>
#include <vector>

#include "audio/host_api_choice.h"

// Windows and macOS: PortAudio's host APIs there print nothing and terminate cleanly.
namespace zavlo::audio::host_quirks {

void silence_library_diagnostics() {}

void name_jack_client() {}

// On Windows PortAudio lists every device once per host API it was built with (WASAPI,
// DirectSound, and in other builds MME and WDM-KS), each time under a name of that API's own.
// The lists show one host API's alone (host_api_choice.h): WASAPI's, full names (MME cuts them
// to 31 characters, so remembered names could not tell two long ones apart), in shared mode
// beside other programs such as the streaming software (WDM-KS takes the device for itself).
// ZAVLO_AUDIO_API=DirectSound in the environment lists DirectSound's instead: for a PC whose
// WASAPI misbehaves, and for measuring the two side by side.
int listed_host_api() {
#ifdef _WIN32
    std::vector<HostApiOffer> offers;
    const PaHostApiIndex count = Pa_GetHostApiCount();
    for (PaHostApiIndex i = 0; i < count; ++i) {
        const PaHostApiInfo* api = Pa_GetHostApiInfo(i);
        offers.push_back(api != nullptr ? HostApiOffer{api->type, api->deviceCount}
                                        : HostApiOffer{});
    }
    return preferred_host_api(offers, host_api_named(std::getenv("ZAVLO_AUDIO_API")));
#else
    return -1;
#endif
}

// PortAudio's WASAPI code already runs the callbacks on a thread that Windows' multimedia
// scheduler favours, and its DirectSound code on one of time-critical priority.
void prioritise_callbacks(void*, const PaStreamParameters&) {}

int refused_before_opening(const PaStreamParameters*, const PaStreamParameters*, double) {
    return paNoError;
}

}  // namespace zavlo::audio::host_quirks
