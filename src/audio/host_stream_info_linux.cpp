#include "audio/host_stream_info.h"

namespace zavlo::audio {

// ALSA and JACK streams open with PortAudio's defaults.
void* host_stream_info(int) {
    return nullptr;
}

}  // namespace zavlo::audio
