#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <pa_jack.h>
#include <portaudio.h>
#include <unistd.h>

#include <cstdio>

#include "audio/audio_host_quirks.h"
#include "audio/jack_client_guard.h"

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

// PortAudio's JACK host API opens a client of its own at Pa_Initialize, which the program never
// uses (the lists show ALSA's devices alone) and which would stay held for as long as PortAudio
// runs, so it is refused (jack_client_guard_linux.cpp); a name of this process's own tells it
// from every other client.
void name_jack_client() {
    if (jack_client_name[0] != '\0') return;
    std::snprintf(jack_client_name, sizeof jack_client_name, "zavlo-%ld",
                  static_cast<long>(getpid()));
    jack_client_guard::refuse_clients_named(jack_client_name);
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

// PortAudio 19.6's ALSA code keeps the outcome of each checked step in one variable that all its
// threads share. When opening a device fails while another ALSA stream runs (a lost microphone
// tried again while the output plays), that stream's thread may overwrite the failure with
// success while the failure is being logged: the open then goes on without a device and aborts
// the program on an assertion, about once in two thousand failed tries on the audio rig.
// Asking first whether the device takes these parameters opens and closes it the same way, and
// a wrong "yes" there is harmless; only a device that answers yes is opened, so an abort needs
// the same slip twice in a row.
int refused_before_opening(const PaStreamParameters* input, const PaStreamParameters* output,
                           double sample_rate) {
    const PaStreamParameters* side = input != nullptr ? input : output;
    const PaDeviceInfo* device = Pa_GetDeviceInfo(side->device);
    if (device == nullptr) return paInvalidDevice;
    const PaHostApiInfo* host = Pa_GetHostApiInfo(device->hostApi);
    if (host == nullptr || host->type != paALSA) return paNoError;
    return Pa_IsFormatSupported(input, output, sample_rate);  // paFormatIsSupported is 0
}

}  // namespace zavlo::audio::host_quirks
