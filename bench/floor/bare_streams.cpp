// The floor under the running program's CPU: its two streams alone, opened and scheduled by the
// program's own stream code, with the least work the engine's callbacks do (the microphone's
// level, the output's carrier and offset without voice) and no window. Whatever this costs, any
// program that runs a callback stream on each of the two devices pays on the same machine; the
// running program's CPU beyond it is the voice's and the window's.
//
// Usage: bare_streams MICROPHONE SPEAKER   (with the audio rig's environment)
// Prints "running" once both streams run, then runs until its standard input closes.
#include <cstdio>
#include <optional>

#include "audio/audio_engine.h"
#include "audio/audio_stream.h"
#include "audio/portaudio_session.h"
#include "named_devices.h"

using namespace zavlo::audio;

namespace {

std::optional<AudioStream> started(AudioEngine& engine, StreamRole role,
                                   const StreamParameters& parameters) {
    StreamOpening opening = AudioStream::open(engine, role, parameters);
    if (!opening.stream) {
        std::fprintf(stderr, "open: %s\n", opening.error.c_str());
        return std::nullopt;
    }
    if (const auto error = opening.stream->start()) {
        std::fprintf(stderr, "start: %s\n", error->c_str());
        return std::nullopt;
    }
    return std::move(opening.stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bare_streams MICROPHONE SPEAKER\n");
        return 2;
    }
    const PortAudioSession session;
    if (!session.ok()) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    const auto devices = zavlo::bench::find_named_devices(argv[1], argv[2]);
    if (!devices) return 1;
    const DeviceInfo* microphone = devices->microphone;
    const DeviceInfo* speaker = devices->speaker;
    const int rate = static_cast<int>(speaker->default_sample_rate);
    AudioEngine engine;
    // The preview's callback, not the engine's capture: nothing reaches the queue, so the output
    // renders no voice.
    auto input = started(engine, StreamRole::preview,
                         {.device_index = microphone->index,
                          .channels = microphone->max_input_channels,
                          .sample_rate = rate});
    auto output = started(engine, StreamRole::output,
                          {.device_index = speaker->index, .channels = 2, .sample_rate = rate});
    if (!input || !output) return 1;
    std::puts("running");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
