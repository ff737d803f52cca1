// Cost of the real-time callbacks per 1024-frame block, also as a share of the block's period
// at 48000 Hz (21.33 ms): the "of_block_period_pct" counter is the percentage.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/audio_engine.h"

namespace {

using zavlo::audio::AudioEngine;
using zavlo::audio::BLOCK_FRAMES;

constexpr double RATE = 48000.0;
constexpr double BLOCK_PERIOD_S = static_cast<double>(BLOCK_FRAMES) / RATE;

std::vector<float> voice(int channels) {
    std::vector<float> block(BLOCK_FRAMES * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<float>(0.6 * std::sin(0.05 * static_cast<double>(i)));
    }
    return block;
}

// Per-block CPU time as a percentage of the block period: the inverse of an iteration rate
// counted in units of 1 % of the period.
void report_share(benchmark::State& state) {
    state.counters["of_block_period_pct"] =
        benchmark::Counter(BLOCK_PERIOD_S / 100.0, benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void mic_callback_stereo(benchmark::State& state) {
    AudioEngine engine;
    engine.mic_vol = 150;
    const auto block = voice(2);
    for (auto _ : state) {
        engine.mic_callback(block.data(), BLOCK_FRAMES, 2);
        benchmark::ClobberMemory();
    }
    report_share(state);
}
BENCHMARK(mic_callback_stereo);

// The callbacks run back to back here, far faster than a device calls them: each reads this
// clock, which steps by half a block period per callback as two devices on one clock would.
double block_clock_now = 0.0;
double stepping_clock() noexcept {
    return block_clock_now += BLOCK_PERIOD_S / 2.0;
}

// The composer with the voice playing: a capture between every two takes, the voice resampled
// (the usual case while the stream runs).
void output_callback_with_voice(benchmark::State& state) {
    AudioEngine engine;
    engine.clock = &stepping_clock;
    const auto stereo = voice(2);
    std::vector<float> out(2 * BLOCK_FRAMES);
    const auto one_period = [&] {
        engine.mic_callback(stereo.data(), BLOCK_FRAMES, 2);
        engine.output_callback(out.data(), BLOCK_FRAMES, RATE);
    };
    // The voice opens once the clocks are locked, a second or so of blocks after the start.
    for (int n = 0; n < 200 && !engine.voice_on.load(); ++n) one_period();
    if (!engine.voice_on.load()) {
        state.SkipWithError("the voice did not open");
        return;
    }
    for (auto _ : state) {
        one_period();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report_share(state);
    state.SetLabel("with the capture callback");
}
BENCHMARK(output_callback_with_voice);

// The composer on an empty queue (carrier and offset only).
void output_callback_underrun(benchmark::State& state) {
    AudioEngine engine;
    std::vector<float> out(2 * BLOCK_FRAMES);
    for (auto _ : state) {
        engine.output_callback(out.data(), BLOCK_FRAMES, RATE);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report_share(state);
}
BENCHMARK(output_callback_underrun);

void preview_callback_stereo(benchmark::State& state) {
    AudioEngine engine;
    const auto block = voice(2);
    for (auto _ : state) {
        engine.preview_callback(block.data(), BLOCK_FRAMES, 2);
        benchmark::ClobberMemory();
    }
    report_share(state);
}
BENCHMARK(preview_callback_stereo);

}  // namespace

BENCHMARK_MAIN();
