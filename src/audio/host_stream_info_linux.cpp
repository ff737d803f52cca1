#include "audio/host_stream_info.h"

namespace zavlo::audio {

// ALSA and JACK streams open with PortAudio's defaults.
void* host_stream_info(int) {
    return nullptr;
}

double host_suggested_latency(int, double default_low, double, unsigned long) {
    return default_low;
}

}  // namespace zavlo::audio
