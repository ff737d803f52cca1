#pragma once

// Linux: the program's own definitions of libjack's client entry points, which keep libjack from
// freeing a JACK client that PortAudio's ALSA streams still hold (see jack_client_guard_linux.cpp).
namespace zavlo::audio::jack_client_guard {

// Refuses every JACK client opened under `name`: PortAudio's JACK host API, whose devices the
// program never lists. Call once, before PortAudio starts; `name` must outlive the process.
void refuse_clients_named(const char* name);

}  // namespace zavlo::audio::jack_client_guard
