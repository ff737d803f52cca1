/*
 * Looks up the two devices by name and brings up one stream on each, keeping a stream only once it
 * has started; a failure at any step makes the answer false.
 */
#include "bare_stream_pair.h"

#include <cstdio>

#include "named_devices.h"

namespace zavlo::bench {

using namespace audio;

namespace {

std::optional<AudioStream> started(AudioEngine& engine, StreamRole role,
                                   const StreamParameters& parameters) {
    StreamOpening opening = AudioStream::open(engine, role, parameters);
    if (!opening.stream) {
        std::fprintf(stderr, "open: %s\n", opening.error.c_str());
        return std::nullopt;
    }
    // start() hands back an error text on failure and nothing on success, so a filled value is the
    // bad case.
    if (const auto error = opening.stream->start()) {
        std::fprintf(stderr, "start: %s\n", error->c_str());
        return std::nullopt;
    }
    return std::move(opening.stream);
}

}  // namespace

bool BareStreamPair::start(const char* microphone_name, const char* speaker_name) {
    if (!session_.ok()) {
        std::fprintf(stderr, "%s\n", session_.error().c_str());
        return false;
    }
    const auto devices = find_named_devices(microphone_name, speaker_name);
    if (!devices) return false;
    const DeviceInfo* microphone = devices->microphone;
    const DeviceInfo* speaker = devices->speaker;
    const int rate = static_cast<int>(speaker->default_sample_rate);
    input_ = started(engine_, StreamRole::preview,
                     {.device_index = microphone->index,
                      .channels = microphone->max_input_channels,
                      .sample_rate = rate});
    // The output is tried even when the input failed, so one run can report both errors; a stream
    // that did start stays held by the pair.
    output_ = started(engine_, StreamRole::output,
                      {.device_index = speaker->index, .channels = 2, .sample_rate = rate});
    return input_ && output_;
}

}  // namespace zavlo::bench
