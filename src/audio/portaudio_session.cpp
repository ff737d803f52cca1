#include "audio/portaudio_session.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <mutex>

namespace zavlo::audio {

namespace {

std::mutex session_mutex;
int session_count = 0;  // guarded by session_mutex
bool diagnostics_silenced = false;

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack_message(const char*) {}

// ALSA and JACK print to stderr unless told otherwise, e.g. while PortAudio probes devices.
void silence_audio_library_diagnostics() {
    if (diagnostics_silenced) return;
    snd_lib_error_set_handler(&ignore_alsa_message);
    jack_set_error_function(&ignore_jack_message);
    jack_set_info_function(&ignore_jack_message);
    diagnostics_silenced = true;
}

}  // namespace

PortAudioSession::PortAudioSession() {
    const std::lock_guard lock(session_mutex);
    silence_audio_library_diagnostics();
    if (session_count == 0) {
        const PaError result = Pa_Initialize();
        if (result != paNoError) {
            error_ = Pa_GetErrorText(result);
            return;
        }
    }
    ++session_count;
    ok_ = true;
}

PortAudioSession::~PortAudioSession() {
    if (!ok_) return;
    const std::lock_guard lock(session_mutex);
    if (--session_count == 0) Pa_Terminate();
}

}  // namespace zavlo::audio
