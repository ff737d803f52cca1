#pragma once

// What the libraries below PortAudio need on each platform. On Linux, ALSA and JACK print
// diagnostics on stderr, JACK clients need names of their own, and PortAudio's JACK host API
// crashes when terminated after its server has gone; elsewhere there is nothing to do.
namespace zavlo::audio::host_quirks {

// Stops the libraries below PortAudio from printing on stderr: the program logs nothing.
void silence_library_diagnostics();

// Gives PortAudio's JACK client a name of this process's own; call before Pa_Initialize.
void name_jack_client();

// True when Pa_Terminate must be skipped because the JACK server PortAudio joined has gone.
bool jack_server_lost();

// The one PortAudio host API whose devices the lists show, or -1 for all of them. Needs a live
// PortAudio session.
int listed_host_api();

}  // namespace zavlo::audio::host_quirks
