#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <pa_jack.h>
#include <pa_linux_alsa.h>
#include <portaudio.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "audio/audio_host_quirks.h"
#include "audio/jack_client_guard.h"

namespace zavlo::audio::host_quirks {

namespace {

bool diagnostics_silenced = false;
// PortAudio keeps the pointer, so the name lives as long as the process.
char jack_client_name[32] = {};

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack_message(const char*) {}

bool is_alsa_device(int device_index) {
    const PaDeviceInfo* device = Pa_GetDeviceInfo(device_index);
    if (device == nullptr) return false;
    const PaHostApiInfo* host = Pa_GetHostApiInfo(device->hostApi);
    return host != nullptr && host->type == paALSA;
}

// Whether this process may run threads under the real-time FIFO policy (a member of the audio
// group, root, or a granted capability), tried once on a thread of its own.
bool realtime_scheduling_permitted() {
    static const bool permitted = [] {
        bool granted = false;
        std::thread probe([&granted] {
            sched_param lowest{};
            lowest.sched_priority = sched_get_priority_min(SCHED_FIFO);
            granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &lowest) == 0;
        });
        probe.join();
        return granted;
    }();
    return permitted;
}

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

// PortAudio's ALSA callbacks run on an ordinary thread unless asked otherwise, and on a busy
// machine such a thread now and then wakes a whole block late: the device then plays a block of
// silence. The FIFO policy puts the callbacks ahead of every ordinary thread, as the time-critical
// thread of PortAudio's DirectSound code does on Windows. Only asked for where it is granted:
// without the permission, PortAudio 19.6 reads a stale errno to tell a refusal from a failure, and
// the start may fail.
void prioritise_callbacks(void* stream, const PaStreamParameters& side) {
    if (is_alsa_device(side.device) && realtime_scheduling_permitted())
        PaAlsa_EnableRealtimeScheduling(static_cast<PaStream*>(stream), 1);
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
    if (Pa_GetDeviceInfo(side->device) == nullptr) return paInvalidDevice;
    if (!is_alsa_device(side->device)) return paNoError;
    return Pa_IsFormatSupported(input, output, sample_rate);  // paFormatIsSupported is 0
}

}  // namespace zavlo::audio::host_quirks
