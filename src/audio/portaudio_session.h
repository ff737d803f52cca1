#pragma once

#include <mutex>
#include <string>

namespace zavlo::audio {

// Held by every thread while it makes PortAudio calls that another thread of the process might
// make at the same time: PortAudio is not thread-safe, and the control thread of a window that
// has gone may still be closing its streams while the next window's begins.
std::mutex& portaudio_calls();

// Keeps PortAudio initialised for as long as any session object exists (reference counted
// across the process; like every PortAudio call, used from one thread at a time: in the program
// that is the streams' control thread, see StreamLife). The first initialisation also silences the
// diagnostics that ALSA and JACK print on stderr by default: the program logs nothing.
class PortAudioSession {
  public:
    PortAudioSession();
    ~PortAudioSession();
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;

    bool ok() const noexcept { return ok_; }
    // PortAudio's description of the failed initialisation; empty when ok().
    const std::string& error() const noexcept { return error_; }

  private:
    bool ok_ = false;
    std::string error_;
};

}  // namespace zavlo::audio
