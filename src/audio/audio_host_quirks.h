#pragma once

// What the libraries below PortAudio need on each platform. On Linux, ALSA and JACK print
// diagnostics on stderr and JACK clients need names of their own (and PortAudio's JACK host API
// needs ending after its server has gone: see audio_host_quirks_linux.cpp); on Windows the lists
// show one host API's devices.
namespace zavlo::audio::host_quirks {

// Stops the libraries below PortAudio from printing on stderr: the program logs nothing.
void silence_library_diagnostics();

// Gives PortAudio's JACK client a name of this process's own; call before Pa_Initialize.
void name_jack_client();

// The one PortAudio host API whose devices the lists show, or -1 for all of them. Needs a live
// PortAudio session.
int listed_host_api();

}  // namespace zavlo::audio::host_quirks
