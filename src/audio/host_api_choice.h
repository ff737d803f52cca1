#pragma once

#include <vector>

namespace zavlo::audio {

// A host API as PortAudio offers it: its type (a PaHostApiTypeId) and how many devices it lists.
struct HostApiOffer {
    int type = 0;
    int device_count = 0;
};

// Which of `offers` (PortAudio's host APIs, in its order) the device lists show on Windows: its
// index in `offers`, or -1 to show every host API's devices. `wanted` (a PaHostApiTypeId, or -1)
// first where it lists any device; then WASAPI where it does; then DirectSound where that does;
// otherwise all (a PortAudio built with neither).
int preferred_host_api(const std::vector<HostApiOffer>& offers, int wanted = -1);

// The host API type a user or a bench asks for by name ("WASAPI", "DirectSound", any case), or
// -1 for a name that is none of these (an empty one included).
int host_api_named(const char* name);

}  // namespace zavlo::audio
