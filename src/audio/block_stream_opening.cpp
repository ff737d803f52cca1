#include "audio/block_stream_opening.h"

#include "audio/audio_engine.h"
#include "audio/audio_host_quirks.h"
#include "audio/host_stream_info.h"

namespace zavlo::audio {

BlockStreamOpening open_block_stream(const StreamParameters& parameters, bool is_output,
                                     PaStreamCallback* callback, void* user) {
    BlockStreamOpening result;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(parameters.device_index);
    if (info == nullptr) {
        result.error = paInvalidDevice;
        return result;
    }
    PaStreamParameters device{};
    device.device = parameters.device_index;
    device.channelCount = parameters.channels;
    device.sampleFormat = paFloat32;
    // The device's default for interactive use. The voice must keep step with the host's lips on
    // camera, and every stream already buffers a whole block; the defaults for safe playback are
    // far longer on some hosts (a fifth of a second on Windows MME and DirectSound).
    device.suggestedLatency = host_suggested_latency(
        parameters.device_index,
        is_output ? info->defaultLowOutputLatency : info->defaultLowInputLatency,
        parameters.sample_rate, BLOCK_FRAMES);
    device.hostApiSpecificStreamInfo = host_stream_info(parameters.device_index);
    result.suggested_latency = device.suggestedLatency;

    PaStreamParameters* input = is_output ? nullptr : &device;
    PaStreamParameters* output = is_output ? &device : nullptr;
    result.error = host_quirks::refused_before_opening(input, output, parameters.sample_rate);
    if (result.error != paNoError) return result;
    result.error = Pa_OpenStream(&result.handle, input, output, parameters.sample_rate,
                                 BLOCK_FRAMES, paNoFlag, callback, user);
    if (result.error != paNoError) {
        result.handle = nullptr;
        return result;
    }
    host_quirks::prioritise_callbacks(result.handle, device);
    return result;
}

}  // namespace zavlo::audio
