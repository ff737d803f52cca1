#include "audio/audio_host_quirks.h"

// Windows and macOS: PortAudio's host APIs there print nothing and terminate cleanly.
namespace zavlo::audio::host_quirks {

void silence_library_diagnostics() {}

void name_jack_client() {}

}  // namespace zavlo::audio::host_quirks
