#pragma once

namespace zavlo::audio {

// The host API's own settings for a stream on the device at PortAudio index `device_index`, for
// PaStreamParameters::hostApiSpecificStreamInfo; null where the defaults serve. Needs a live
// PortAudio session. The settings are never written to and outlive every stream.
void* host_stream_info(int device_index);

}  // namespace zavlo::audio
