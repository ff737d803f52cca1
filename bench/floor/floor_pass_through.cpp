// The floor under the program's capture-to-output delay: its two streams, opened as the engine
// opens them (same devices, rate, block and stream parameters), bridged by BlockPassThrough with
// a margin for late captures and nothing else. What this delays beyond the margin is the two
// streams' own buffering; any bridge between those streams that keeps the margin delays at least
// as much on this machine.
//
// Usage: floor_pass_through MICROPHONE SPEAKER [MARGIN_BLOCKS, default 0.5]
//        (with the audio rig's environment)
// Prints "running" once the first take plays, then runs until its standard input closes and
// prints one line: "hold H phase P capture_late L take_early E played N dry D input_latency I
// output_latency O" (blocks; the two latencies are PortAudio's figures for the streams).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "audio/audio_engine.h"
#include "audio/block_stream_opening.h"
#include "audio/portaudio_session.h"
#include "block_pass_through.h"
#include "named_devices.h"

using namespace zavlo::audio;
using zavlo::bench::BlockPassThrough;

namespace {

struct Bridge {
    BlockPassThrough pass;
    int channels = 0;
};

int capture_entry(const void* input, void*, unsigned long, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags, void* user) {
    auto* bridge = static_cast<Bridge*>(user);
    bridge->pass.capture(static_cast<const float*>(input), bridge->channels, steady_seconds());
    return paContinue;
}

int output_entry(const void*, void* output, unsigned long, const PaStreamCallbackTimeInfo*,
                 PaStreamCallbackFlags, void* user) {
    static_cast<Bridge*>(user)->pass.take(static_cast<float*>(output), steady_seconds());
    return paContinue;
}

PaStream* opened(const StreamParameters& parameters, bool is_output, PaStreamCallback* callback,
                 Bridge& bridge) {
    const BlockStreamOpening opening = open_block_stream(parameters, is_output, callback, &bridge);
    if (opening.error != paNoError) {
        std::fprintf(stderr, "open: %s\n", Pa_GetErrorText(opening.error));
        return nullptr;
    }
    return opening.handle;
}

double latency_blocks(PaStream* stream, bool is_output, double rate) {
    const PaStreamInfo* info = Pa_GetStreamInfo(stream);
    if (info == nullptr) return -1;
    return (is_output ? info->outputLatency : info->inputLatency) * rate / double(BLOCK_FRAMES);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: floor_pass_through MICROPHONE SPEAKER [MARGIN_BLOCKS]\n");
        return 2;
    }
    const double margin_blocks = argc == 4 ? std::atof(argv[3]) : 0.5;
    const PortAudioSession session;
    if (!session.ok()) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    const auto devices = zavlo::bench::find_named_devices(argv[1], argv[2]);
    if (!devices) return 1;
    const DeviceInfo* microphone = devices->microphone;
    const DeviceInfo* speaker = devices->speaker;
    const int rate = static_cast<int>(speaker->default_sample_rate);
    Bridge bridge{.pass = BlockPassThrough(BLOCK_FRAMES, rate, margin_blocks),
                  .channels = microphone->max_input_channels};
    PaStream* input = opened({.device_index = microphone->index,
                              .channels = microphone->max_input_channels,
                              .sample_rate = rate},
                             false, &capture_entry, bridge);
    PaStream* output = opened({.device_index = speaker->index, .channels = 2, .sample_rate = rate},
                              true, &output_entry, bridge);
    if (input == nullptr || output == nullptr) return 1;
    // In the engine's order: the output runs first, so the capture's first blocks find a take
    // to play them. On one sound server the order also sets which of the two the server's cycle
    // wakes first, and so the phase.
    if (Pa_StartStream(output) != paNoError || Pa_StartStream(input) != paNoError) {
        std::fprintf(stderr, "the streams did not start\n");
        return 1;
    }
    // Paces the wait for the first take that plays (synchronises with nothing).
    for (int waited_ms = 0; !bridge.pass.playing() && waited_ms < 20000; waited_ms += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!bridge.pass.playing()) {
        std::fprintf(stderr, "the bridge never played\n");
        return 1;
    }
    std::puts("running");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    const double input_latency = latency_blocks(input, false, rate);
    const double output_latency = latency_blocks(output, true, rate);
    Pa_StopStream(output);
    Pa_StopStream(input);
    const BlockPassThrough::Report report = bridge.pass.report();
    std::printf(
        "hold %.3f phase %.3f capture_late %.3f take_early %.3f played %llu dry %llu "
        "input_latency %.3f output_latency %.3f\n",
        report.hold_blocks, report.phase_blocks, report.capture_late_peak_blocks,
        report.take_early_peak_blocks, static_cast<unsigned long long>(report.played_takes),
        static_cast<unsigned long long>(report.dry_takes), input_latency, output_latency);
    Pa_CloseStream(output);
    Pa_CloseStream(input);
    return 0;
}
