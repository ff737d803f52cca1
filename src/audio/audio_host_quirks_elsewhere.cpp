#include "audio/audio_host_quirks.h"

#include <portaudio.h>

// Windows and macOS: PortAudio's host APIs there print nothing and terminate cleanly.
namespace zavlo::audio::host_quirks {

void silence_library_diagnostics() {}

void name_jack_client() {}

// On Windows PortAudio lists every device once per host API it was built with (MME,
// DirectSound, WASAPI, WDM-KS), each time under a name of that API's own. The lists show
// DirectSound's alone: full names (MME cuts them to 31 characters, so remembered names could
// not tell two long ones apart), shared use beside other programs such as the streaming
// software (WDM-KS takes the device for itself), and Windows converts the rate, so both streams
// open at the program's one rate (WASAPI's shared mode refuses any rate but the device's own).
// A PortAudio built without DirectSound lists everything rather than nothing.
int listed_host_api() {
#ifdef _WIN32
    const PaHostApiIndex direct_sound = Pa_HostApiTypeIdToHostApiIndex(paDirectSound);
    return direct_sound >= 0 ? direct_sound : -1;
#else
    return -1;
#endif
}

// PortAudio's DirectSound code already runs the callbacks on a thread of time-critical priority.
void prioritise_callbacks(void*, const PaStreamParameters&) {}

int refused_before_opening(const PaStreamParameters*, const PaStreamParameters*, double) {
    return paNoError;
}

}  // namespace zavlo::audio::host_quirks
