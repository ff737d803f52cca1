#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <pa_jack.h>
#include <portaudio.h>
#include <unistd.h>

#include <cstdio>

#include "audio/audio_host_quirks.h"

namespace zavlo::audio::host_quirks {

namespace {

bool diagnostics_silenced = false;
// PortAudio keeps the pointer, so the name lives as long as the process.
char jack_client_name[32] = {};

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack_message(const char*) {}

}  // namespace

// ALSA and JACK print to stderr unless told otherwise, e.g. while PortAudio probes devices.
void silence_library_diagnostics() {
    if (diagnostics_silenced) return;
    snd_lib_error_set_handler(&ignore_alsa_message);
    jack_set_error_function(&ignore_jack_message);
    jack_set_info_function(&ignore_jack_message);
    diagnostics_silenced = true;
}

// JACK names a client's socket after the client alone, whatever the server, so two processes
// with PortAudio's default client name disturb each other. One name per process avoids that.
void name_jack_client() {
    if (jack_client_name[0] != '\0') return;
    std::snprintf(jack_client_name, sizeof jack_client_name, "zavlo-%ld",
                  static_cast<long>(getpid()));
    PaJack_SetClientName(jack_client_name);
}

// ALSA's devices alone. PortAudio's JACK host API cannot let go of a stream whose server has
// died: its stop waits for a process thread that has gone (tried on the audio rig: Pa_AbortStream
// still blocked after 30 s; PortAudio's own source waits up to 10 minutes), and its close then
// asserts on jack_port_unregister. The control thread would freeze with the window saying it
// runs, and on a desktop with PipeWire every node is listed as a JACK device and every restart of
// PipeWire is such a death. ALSA reaches JACK and PipeWire through their ALSA devices, whose
// streams end at once on an abort when the server has gone.
int listed_host_api() {
    const PaHostApiIndex alsa = Pa_HostApiTypeIdToHostApiIndex(paALSA);
    return alsa >= 0 ? alsa : -1;
}

}  // namespace zavlo::audio::host_quirks

// PortAudio's JACK host API ends its own client in Pa_Terminate with jack_deactivate and then
// jack_client_close, and asserts that each returns 0 (assertions are on in the distributions'
// builds). Once the JACK server it joined has gone, both calls fail (-1) and the assertion aborts
// the process, so PortAudio could never be ended and started again to find devices that return.
// Both calls have done their work by then: libjack stops the client's threads and frees the
// client whatever the dead server answers. So the program's own definitions, which the dynamic
// linker binds before libjack's for every library of the process, forward to libjack's and report
// success: the client is gone either way. Nothing else in the process reads these results.
// Should libjack's own function not be found, nothing has been done, and that is said out loud:
// the call fails and says why on stderr (Pa_Terminate's thread, never an audio callback).
namespace {

using JackCall = int (*)(jack_client_t*);

int forward_to_libjack(JackCall real, const char* name, jack_client_t* client) {
    if (real == nullptr) {
        std::fprintf(stderr, "zavlo: libjack's %s was not found; the JACK client stays open\n",
                     name);
        return -1;
    }
    real(client);
    return 0;
}

}  // namespace

extern "C" {

int jack_deactivate(jack_client_t* client) {
    static const auto real = reinterpret_cast<JackCall>(dlsym(RTLD_NEXT, "jack_deactivate"));
    return forward_to_libjack(real, "jack_deactivate", client);
}

int jack_client_close(jack_client_t* client) {
    static const auto real = reinterpret_cast<JackCall>(dlsym(RTLD_NEXT, "jack_client_close"));
    return forward_to_libjack(real, "jack_client_close", client);
}

}  // extern "C"
