// Tries to open a lost microphone again and again while the output plays, as the engine does
// until the microphone returns, on the virtual audio rig (its PulseAudio server killed, so that
// opening zavlo_pulse_mic fails while zavlo_speaker plays on JACK). Counts:
//   - how often PortAudio's own format check of the lost device answers "supported": each such
//     slip, had it been the open itself, would have aborted the program on PortAudio's assertion;
//   - how many guarded opens (AudioStream::open) were refused, as every one of them must be.
// Usage: retry_race_bench [tries, default 20000]
#include <portaudio.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "audio/audio_engine.h"
#include "audio/audio_stream.h"
#include "audio/portaudio_session.h"
#include "audio_rig.h"

using namespace zavlo::audio;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int tries = argc > 1 ? std::atoi(argv[1]) : 20000;
    zavlo::test::AudioRig rig;
    if (!rig.ok() || !rig.pulse(true)) {
        std::printf("no audio rig: %s\n", qPrintable(rig.error()));
        return 1;
    }
    int refused = 0;
    int slips = 0;
    {
        const PortAudioSession session;  // lists the PulseAudio devices while their server runs
        const auto mic = zavlo::test::AudioRig::device_index("zavlo_pulse_mic");
        const auto speaker = zavlo::test::AudioRig::device_index("zavlo_speaker");
        if (!session.ok() || !mic || !speaker) {
            std::printf("the rig's devices are not listed\n");
            return 1;
        }
        AudioEngine engine;
        auto output = AudioStream::open(engine, StreamRole::output, {*speaker, 2, 48000});
        if (!output.stream || output.stream->start()) {
            std::printf("the output did not start: %s\n", output.error.c_str());
            return 1;
        }
        if (!rig.pulse(false)) {
            std::printf("the PulseAudio server did not stop: %s\n", qPrintable(rig.error()));
            return 1;
        }
        const PaDeviceInfo* info = Pa_GetDeviceInfo(*mic);
        const PaStreamParameters lost{*mic, 2, paFloat32, info->defaultLowInputLatency, nullptr};
        for (int n = 0; n < tries; ++n) {
            if (Pa_IsFormatSupported(&lost, nullptr, 48000) == paFormatIsSupported) ++slips;
        }
        for (int n = 0; n < tries; ++n) {
            if (!AudioStream::open(engine, StreamRole::capture, {*mic, 2, 48000}).stream) ++refused;
        }
    }
    std::printf("format checks of the lost microphone answered \"supported\": %d of %d (%.2e)\n",
                slips, tries, double(slips) / tries);
    std::printf("guarded opens of the lost microphone refused: %d of %d\n", refused, tries);
    return refused == tries ? 0 : 1;
}
