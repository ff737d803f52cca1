#pragma once

// The running program's two streams alone, opened and scheduled by the program's own stream code,
// with the least work the engine's callbacks do: the microphone's level, and the output's carrier
// and offset without voice (the preview's callback on the input, so nothing reaches the queue).

#include <optional>

#include "audio/audio_engine.h"
#include "audio/audio_stream.h"
#include "audio/portaudio_session.h"

namespace zavlo::bench {

class BareStreamPair {
  public:
    // Opens and starts both streams on the devices of these names at the speaker's default rate;
    // false (said on stderr) when either does not run.
    bool start(const char* microphone, const char* speaker);
    // The levels the callbacks measure, as a window's meters would read them.
    const audio::AudioEngine& engine() const { return engine_; }

  private:
    // Declared so that the streams close before the engine and PortAudio's session end.
    audio::PortAudioSession session_;
    audio::AudioEngine engine_;
    std::optional<audio::AudioStream> input_;
    std::optional<audio::AudioStream> output_;
};

}  // namespace zavlo::bench
