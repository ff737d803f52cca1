#pragma once

namespace zavlo::audio {

// The host API's own settings for a stream on the device at PortAudio index `device_index`, for
// PaStreamParameters::hostApiSpecificStreamInfo; null where the defaults serve. Needs a live
// PortAudio session. The settings are never written to and outlive every stream.
void* host_stream_info(int device_index);

// The latency to ask for on that device for blocks of `block_frames` at `sample_rate`: the
// device's default for interactive use (`default_low`), raised where the host API needs more.
double host_suggested_latency(int device_index, double default_low, double sample_rate,
                              unsigned long block_frames);

}  // namespace zavlo::audio
