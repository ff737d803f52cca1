#include <alsa/asoundlib.h>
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

// PortAudio's JACK host API crashes inside Pa_Terminate (jack_deactivate on its own client) once
// the JACK server it joined has gone away. PortAudio is then left initialised: the process keeps a
// little memory instead of crashing, and a later session goes on with it.
bool jack_server_lost() {
    if (Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0) return false;
    char probe_name[48];
    std::snprintf(probe_name, sizeof probe_name, "zavlo-probe-%ld", static_cast<long>(getpid()));
    jack_status_t status{};
    jack_client_t* probe = jack_client_open(probe_name, JackNoStartServer, &status);
    if (probe == nullptr) return true;
    jack_client_close(probe);
    return false;
}

// ALSA and JACK list different devices (the rig's PCMs and the JACK server's own clients), and
// a host picks among both.
int listed_host_api() {
    return -1;
}

}  // namespace zavlo::audio::host_quirks
