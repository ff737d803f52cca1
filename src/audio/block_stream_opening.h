#pragma once

#include <portaudio.h>

#include "audio/audio_stream.h"

namespace zavlo::audio {

// A PortAudio stream opened on one device the way every stream of the program is opened, or the
// error that refused it.
struct BlockStreamOpening {
    PaStream* handle = nullptr;
    PaError error = paNoError;
    // The latency asked of the device (seconds).
    double suggested_latency = 0.0;
};

// Opens a one-sided stream: interleaved 32-bit floats, BLOCK_FRAMES frames per buffer, the
// latency for interactive use (host_suggested_latency), the host API's own settings, no flags,
// and its callbacks asked to run ahead of ordinary threads. The engine's streams open through
// this, and so does anything that must measure what such streams cost or buffer. Needs a live
// PortAudio session; not started.
BlockStreamOpening open_block_stream(const StreamParameters& parameters, bool is_output,
                                     PaStreamCallback* callback, void* user);

}  // namespace zavlo::audio
