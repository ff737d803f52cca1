#pragma once

#include <string>

namespace zavlo::audio {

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
