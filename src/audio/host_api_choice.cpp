#include "audio/host_api_choice.h"

#include <portaudio.h>

namespace zavlo::audio {

int preferred_host_api(const std::vector<HostApiOffer>& offers) {
    // WASAPI's shared mode is Windows' own audio path, which DirectSound runs on top of: its
    // callbacks come from the device's own period rather than a polling timer, and a lost
    // device ends the stream with an error. DirectSound stays for a system whose WASAPI lists
    // nothing.
    for (const int wanted : {paWASAPI, paDirectSound}) {
        for (std::size_t i = 0; i < offers.size(); ++i) {
            if (offers[i].type == wanted && offers[i].device_count > 0) return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace zavlo::audio
