#pragma once

#include <vector>

namespace zavlo::audio {

// A host API as PortAudio offers it: its type (a PaHostApiTypeId) and how many devices it lists.
struct HostApiOffer {
    int type = 0;
    int device_count = 0;
};

// Which of `offers` (PortAudio's host APIs, in its order) the device lists show on Windows: its
// index in `offers`, or -1 to show every host API's devices. WASAPI where it lists any device;
// otherwise DirectSound where that does; otherwise all (a PortAudio built with neither).
int preferred_host_api(const std::vector<HostApiOffer>& offers);

}  // namespace zavlo::audio
