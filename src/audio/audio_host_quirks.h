#pragma once

// What the libraries below PortAudio need on each platform. On Linux, ALSA and JACK print
// diagnostics on stderr, and PortAudio's JACK client is told from the others by a name of its own
// (see audio_host_quirks_linux.cpp and jack_client_guard_linux.cpp), and PortAudio's ALSA code
// must not be left to fail an open beside a running stream; on Windows the lists show one host
// API's devices.
struct PaStreamParameters;

namespace zavlo::audio::host_quirks {

// Stops the libraries below PortAudio from printing on stderr: the program logs nothing.
void silence_library_diagnostics();

// Names PortAudio's JACK client, which is then refused; call before Pa_Initialize.
void name_jack_client();

// The one PortAudio host API whose devices the lists show, or -1 for all of them. Needs a live
// PortAudio session.
int listed_host_api();

// Asks for the stream's callback thread to run ahead of ordinary threads, where the platform
// needs asking and the user may have it; call after opening the stream and before starting it.
void prioritise_callbacks(void* stream, const PaStreamParameters& side);

// PortAudio's error for a stream of these parameters that must not be opened, found before
// opening it; 0 (paNoError) to go on with the open. One side is null.
int refused_before_opening(const PaStreamParameters* input, const PaStreamParameters* output,
                           double sample_rate);

}  // namespace zavlo::audio::host_quirks
