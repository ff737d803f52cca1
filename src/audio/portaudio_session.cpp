#include "audio/portaudio_session.h"

#include <portaudio.h>

#include <mutex>

#include "audio/audio_host_quirks.h"

namespace zavlo::audio {

namespace {

std::mutex session_mutex;
int session_count = 0;  // guarded by session_mutex

}  // namespace

std::mutex& portaudio_calls() {
    // Never destroyed: a control thread may still hold it while the process ends.
    static std::mutex* const calls = new std::mutex;
    return *calls;
}

PortAudioSession::PortAudioSession() {
    const std::lock_guard lock(session_mutex);
    host_quirks::silence_library_diagnostics();
    if (session_count == 0) {
        host_quirks::name_jack_client();
        const PaError result = Pa_Initialize();
        if (result != paNoError) {
            error_ = Pa_GetErrorText(result);
            return;
        }
    }
    // A failed initialisation returns before this, so its session is not counted and its
    // destructor must leave the count alone, which ok_ tells it.
    ++session_count;
    ok_ = true;
}

PortAudioSession::~PortAudioSession() {
    if (!ok_) return;
    const std::lock_guard lock(session_mutex);
    if (--session_count == 0) Pa_Terminate();
}

}  // namespace zavlo::audio
