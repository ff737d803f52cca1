#include "audio/host_api_choice.h"

#include <portaudio.h>

#include <cctype>
#include <string>

namespace zavlo::audio {

int preferred_host_api(const std::vector<HostApiOffer>& offers, int wanted) {
    // WASAPI's shared mode is Windows' own audio path, which DirectSound runs on top of: its
    // callbacks come from the device's own period rather than a polling timer, and a lost
    // device ends the stream with an error. DirectSound stays for a system whose WASAPI lists
    // nothing.
    for (const int type : {wanted, int{paWASAPI}, int{paDirectSound}}) {
        for (std::size_t i = 0; i < offers.size(); ++i) {
            if (type >= 0 && offers[i].type == type && offers[i].device_count > 0)
                return static_cast<int>(i);
        }
    }
    return -1;
}

int host_api_named(const char* name) {
    if (name == nullptr) return -1;
    const std::string lower = [&] {
        std::string text(name);
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }();
    if (lower == "wasapi") return paWASAPI;
    if (lower == "directsound") return paDirectSound;
    return -1;
}

}  // namespace zavlo::audio
