// The engine core against its arithmetic: mono mix, gains, level, queue hand-over, composer.
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "audio/audio_engine.h"

using zavlo::audio::AudioEngine;
using zavlo::audio::BLOCK_FRAMES;

namespace {

constexpr double RATE = 48000.0;

constexpr double PERIOD = static_cast<double>(BLOCK_FRAMES) / RATE;

// The engine's clock: each callback moves it on by half a block's period, so a capture and a
// take in turn fall half a period apart, as on two devices of one clock, whatever the speed of
// the machine that runs the test.
double simulated_now = 0.0;
double half_period_steps() noexcept {
    const double now = simulated_now;
    simulated_now += PERIOD / 2.0;
    return now;
}

// Where clocks agree, the voice is played at exactly its rate, VOICE_DELAY frames late. Half a
// period after a capture a take is where a capture half a block late (the least jitter margin)
// may be missing: the bridge holds, beside the block it plays and its safety, a block for it and
// the margin itself, less the half period since the capture.
constexpr std::size_t VOICE_DELAY =
    static_cast<std::size_t>(zavlo::audio::bridge::MIN_JITTER_MARGIN_BLOCKS * BLOCK_FRAMES +
                             zavlo::audio::bridge::SAFETY_FRAMES + BLOCK_FRAMES / 2);

std::vector<float> constant_block(float value, int channels) {
    return std::vector<float>(BLOCK_FRAMES * static_cast<std::size_t>(channels), value);
}

struct Stereo {
    std::vector<float> left, right;
};

Stereo compose(AudioEngine& engine, unsigned long frames = BLOCK_FRAMES, double rate = RATE) {
    std::vector<float> out(2 * frames, 123.0f);
    engine.output_callback(out.data(), frames, rate);
    Stereo s;
    for (std::size_t n = 0; n < frames; ++n) {
        s.left.push_back(out[2 * n]);
        s.right.push_back(out[2 * n + 1]);
    }
    return s;
}

// An engine on the stepping clock.
struct Engine : AudioEngine {
    Engine() {
        simulated_now = 1000.0;
        clock = &half_period_steps;
    }
    // Captures and plays silence in turn until the voice has opened (its clocks locked, the
    // callbacks watched): what is captured next is heard VOICE_DELAY frames later. Returns the
    // number of blocks composed meanwhile.
    std::size_t open_voice() {
        constexpr std::size_t cycles = 2 * zavlo::audio::bridge::DLL_LOCKING_TICKS + 4;
        const auto silence = constant_block(0.0f, 1);
        for (std::size_t i = 0; i < cycles; ++i) {
            mic_callback(silence.data(), BLOCK_FRAMES, 1);
            compose(*this);
        }
        return cycles;
    }
};

std::vector<float> queued_block(AudioEngine& engine) {
    std::vector<float> block(BLOCK_FRAMES);
    std::size_t frames = 0;
    if (!engine.audio_queue.take(block.data(), block.size(), &frames)) return {};
    block.resize(frames);
    return block;
}

// Carrier of output sample n of block `block` at RATE, in double, as an independent reference.
double carrier(std::size_t block, std::size_t n) {
    const double t = static_cast<double>(block * BLOCK_FRAMES + n) / RATE;
    return 0.5 * std::sin(2.0 * std::numbers::pi / 3.0 * t);
}

}  // namespace

class AudioEngineCoreTest : public QObject {
    Q_OBJECT

  private slots:
    void starts_in_documented_state() {
        Engine engine;
        QCOMPARE(engine.carrier_freq, 0.3333333333333333);
        QCOMPARE(engine.carrier_amp, 0.5);
        QCOMPARE(engine.left_lift, 0.18);
        QCOMPARE(engine.carrier_phase, 0.0);
        QCOMPARE(engine.mic_vol.load(), 100);
        QCOMPARE(engine.out_vol.load(), 100);
        QCOMPARE(engine.mic_level.load(), 0);
        QCOMPARE(engine.out_level.load(), 0);
        QCOMPARE(engine.audio_queue.size(), std::size_t{0});
    }

    void mono_mix_and_gain_data() {
        QTest::addColumn<std::vector<float>>("frame");  // one frame, repeated over the block
        QTest::addColumn<int>("gain");
        QTest::addColumn<float>("expected");
        QTest::addColumn<int>("level");
        const std::vector<float> one{0.375f}, two{0.25f, -0.75f}, four{0.5f, 0.25f, -0.125f, 1.0f};
        QTest::newRow("1 ch, gain 100: the sample unchanged") << one << 100 << 0.375f << 37;
        QTest::newRow("1 ch, gain 0") << one << 0 << 0.0f << 0;
        QTest::newRow("1 ch, gain 200") << one << 200 << 0.75f << 75;
        QTest::newRow("2 ch: (a + b) / 2") << two << 100 << -0.25f << 25;
        QTest::newRow("2 ch, gain 0") << two << 0 << -0.0f << 0;
        QTest::newRow("2 ch, gain 200") << two << 200 << -0.5f << 50;
        QTest::newRow("4 ch: mean of four") << four << 100 << 0.40625f << 40;
        QTest::newRow("4 ch, gain 200") << four << 200 << 0.8125f << 81;
        QTest::newRow("full scale, gain 200: level 200")
            << std::vector<float>{1.0f, 1.0f} << 200 << 2.0f << 200;
    }
    void mono_mix_and_gain() {
        QFETCH(std::vector<float>, frame);
        QFETCH(int, gain);
        QFETCH(float, expected);
        QFETCH(int, level);
        const int channels = static_cast<int>(frame.size());
        std::vector<float> block;
        for (unsigned long n = 0; n < BLOCK_FRAMES; ++n)
            block.insert(block.end(), frame.begin(), frame.end());

        Engine engine;
        engine.mic_vol = gain;
        engine.mic_callback(block.data(), BLOCK_FRAMES, channels);
        const auto mono = queued_block(engine);
        QCOMPARE(mono.size(), std::size_t{BLOCK_FRAMES});
        for (float sample : mono) QCOMPARE(sample, expected);
        QCOMPARE(engine.mic_level.load(), level);

        // The preview measures the same level and queues nothing.
        Engine preview;
        preview.mic_vol = gain;
        preview.preview_callback(block.data(), BLOCK_FRAMES, channels);
        QCOMPARE(preview.mic_level.load(), level);
        QCOMPARE(preview.audio_queue.size(), std::size_t{0});
    }

    void level_rule_data() {
        QTest::addColumn<float>("peak");
        QTest::addColumn<int>("level");
        // 0.29f * 100 is 29.000000 in float; the same product in double is 28.999999...
        QTest::newRow("float nearest 0.29 gives 29") << 0.29f << 29;
        QTest::newRow("negative peak counts by magnitude") << -0.29f << 29;
        QTest::newRow("exactly full scale") << 1.0f << 100;
        QTest::newRow("zeros") << 0.0f << 0;
        QTest::newRow("truncated, not rounded") << 0.999f << 99;
        QTest::newRow("beyond full scale is not limited") << 3.5f << 350;
    }
    void level_rule() {
        QFETCH(float, peak);
        QFETCH(int, level);
        std::vector<float> block(BLOCK_FRAMES, 0.0f);
        block[517] = peak;
        Engine engine;
        engine.mic_callback(block.data(), BLOCK_FRAMES, 1);
        QCOMPARE(engine.mic_level.load(), level);
    }

    void queue_drops_the_oldest_and_keeps_the_newest() {
        Engine engine;
        for (int i = 1; i <= 5; ++i) {
            const auto block = constant_block(static_cast<float>(i) / 8.0f, 1);
            engine.mic_callback(block.data(), BLOCK_FRAMES, 1);
            QVERIFY(engine.audio_queue.size() <= 3);
        }
        QCOMPARE(engine.audio_queue.size(), std::size_t{3});
        for (int expected = 3; expected <= 5; ++expected) {
            const auto mono = queued_block(engine);
            QCOMPARE(mono.size(), std::size_t{BLOCK_FRAMES});
            QCOMPARE(mono.front(), static_cast<float>(expected) / 8.0f);
        }
        QVERIFY(queued_block(engine).empty());
    }

    // Block i carries the constant voice (i + 1) / 2048; the output's L - R in the middle of each
    // take tells which block it played (-1: none). Each cycle captures one block and composes
    // one, the capture first unless `output_first(cycle)`.
    static std::vector<int> blocks_heard(int cycles, const std::function<bool(int)>& output_first) {
        Engine engine;
        engine.open_voice();
        int next = 0;
        const auto capture = [&] {
            const auto block = constant_block(static_cast<float>(++next) / 2048.0f, 1);
            engine.mic_callback(block.data(), BLOCK_FRAMES, 1);
        };
        std::vector<int> heard;
        const auto play = [&] {
            const auto out = compose(engine);
            const std::size_t n = BLOCK_FRAMES / 2;
            const double voice = (0.18 - (out.left[n] - out.right[n])) / 1.64;
            heard.push_back(int(std::lround(voice * 2048)) - 1);
        };
        for (int cycle = 0; cycle < cycles; ++cycle) {
            if (output_first(cycle)) {
                play();
                capture();
            } else {
                capture();
                play();
            }
        }
        return heard;
    }

    // Every block is heard, in order, none dropped and no gap, whatever the order of the
    // callbacks within a period: captures now first, now last, and a capture now and then so
    // late that a take passes before it (the next one comes on time). The voice may be played a
    // little faster or slower meanwhile, so a block may fill the middle of two takes.
    void every_block_heard_in_order_data() {
        QTest::addColumn<int>("pattern");
        QTest::newRow("captures first") << 0;
        QTest::newRow("either first") << 1;
        QTest::newRow("a late capture every 96 takes") << 2;
    }
    void every_block_heard_in_order() {
        QFETCH(int, pattern);
        constexpr int cycles = 1000;
        const auto heard = blocks_heard(cycles, [pattern](int cycle) {
            if (pattern == 1) return cycle % 3 == 0;
            if (pattern == 2) return cycle % 96 == 50;
            return false;
        });
        // Captures first, the first block is heard in the middle of the second take.
        QCOMPARE(heard[0], -1);
        QCOMPARE(heard[1], 0);
        for (int cycle = 2; cycle < cycles; ++cycle) {
            const int step = heard[cycle] - heard[cycle - 1];
            QVERIFY2(step == 0 || step == 1, qPrintable(QString::number(cycle)));
        }
        // Nothing built up: the block heard trails the newest one by at most two.
        QVERIFY2(heard.back() >= cycles - 3, qPrintable(QString::number(heard.back())));
    }

    void cleared_queue_plays_nothing_stale() {
        Engine engine;
        engine.open_voice();
        const auto block = constant_block(0.5f, 1);
        // Voice in hand: blocks queued and one being played (the first block is heard
        // VOICE_DELAY frames on, within the second take).
        static_assert(VOICE_DELAY < 2 * BLOCK_FRAMES);
        for (int i = 0; i < 4; ++i) {
            engine.mic_callback(block.data(), BLOCK_FRAMES, 1);
            const auto out = compose(engine);
            if (i > 0) QVERIFY(std::fabs(out.left.back() - out.right.back() - 0.18f) > 0.5f);
        }
        engine.mic_callback(block.data(), BLOCK_FRAMES, 1);
        engine.audio_queue.clear();
        QCOMPARE(engine.audio_queue.size(), std::size_t{0});
        const auto out = compose(engine);
        // Without voice the channels differ by the offset alone.
        for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
            QVERIFY(std::fabs(out.left[n] - out.right[n] - 0.18f) < 1e-6f);
        }
    }

    void underrun_plays_carrier_and_offset_only() {
        Engine engine;
        engine.out_vol = 200;
        for (std::size_t block = 0; block < 3; ++block) {
            const auto out = compose(engine);
            for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
                const double c = carrier(block, n);
                QVERIFY(std::fabs(out.left[n] - (0.82 * c + 0.18)) < 1e-6);
                QVERIFY(std::fabs(out.right[n] - 0.82 * c) < 1e-6);
            }
        }
    }

    void sum_and_difference_data() {
        QTest::addColumn<int>("mic_vol");
        QTest::addColumn<int>("out_vol");
        QTest::newRow("unity") << 100 << 100;
        QTest::newRow("out_vol 0 removes the voice") << 100 << 0;
        QTest::newRow("both 200") << 200 << 200;
        QTest::newRow("mic 0") << 0 << 150;
    }
    // L + R = 1.64 c + 0.18 whatever the voice; L - R = 0.18 - 1.64 v whatever the carrier, with
    // the voice VOICE_DELAY frames late and otherwise as captured within the resampler's reach.
    // That reach, on a 5.7 kHz tone: the resampler's ratio moves in steps of 15 ppm about the
    // exact one, which shifts the voice by up to a few hundredths of a frame, about 1 % of this
    // tone (a delay a frame off misses by 60 %); its filter's ripple adds a few ten-thousandths.
    void sum_and_difference() {
        QFETCH(int, mic_vol);
        QFETCH(int, out_vol);
        Engine engine;
        engine.mic_vol = mic_vol;
        engine.out_vol = out_vol;
        const std::size_t opening = engine.open_voice();
        std::vector<double> mono;
        for (std::size_t block = 0; block < 4; ++block) {
            std::vector<float> mic(2 * BLOCK_FRAMES);
            for (std::size_t i = 0; i < mic.size(); ++i) {
                const std::size_t sample = i + 2 * BLOCK_FRAMES * block;
                mic[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(sample)));
            }
            for (std::size_t n = 0; n < BLOCK_FRAMES; ++n)
                mono.push_back((mic[2 * n] + mic[2 * n + 1]) / 2.0);
            engine.mic_callback(mic.data(), BLOCK_FRAMES, 2);
            const auto out = compose(engine);
            for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
                const std::size_t at = block * BLOCK_FRAMES + n;
                const double heard = at >= VOICE_DELAY ? mono[at - VOICE_DELAY] : 0.0;
                const double v = heard * mic_vol / 100.0 * out_vol / 100.0;
                const double c = carrier(opening + block, n);
                const double sum = out.left[n] + out.right[n];
                const double difference = out.left[n] - out.right[n];
                QVERIFY2(std::fabs(sum - (1.64 * c + 0.18)) < 2e-6, qPrintable(QString::number(n)));
                // The resampler's filter spreads the voice's onset over a few tens of frames.
                const bool onset = at + 32 > VOICE_DELAY && at < VOICE_DELAY + 32;
                const double reach = 1e-6 + 0.02 * 1.64 * mic_vol / 100.0 * out_vol / 100.0;
                QVERIFY2(onset || std::fabs(difference - (0.18 - 1.64 * v)) <= reach,
                         qPrintable(QString::number(at)));
            }
        }
    }

    // A silent microphone at full gains still shows the carrier: level between 10 and 59.
    void silent_microphone_level_follows_the_carrier() {
        Engine engine;
        engine.mic_vol = 200;
        engine.out_vol = 200;
        const auto silence = constant_block(0.0f, 2);
        int lowest = 1000, highest = -1;
        // One carrier period (3 s) and a bit at 48000 Hz.
        for (int block = 0; block < 150; ++block) {
            engine.mic_callback(silence.data(), BLOCK_FRAMES, 2);
            compose(engine);
            lowest = std::min(lowest, engine.out_level.load());
            highest = std::max(highest, engine.out_level.load());
        }
        QCOMPARE(engine.mic_level.load(), 0);
        QVERIFY2(lowest >= 10 && lowest <= 11, qPrintable(QString::number(lowest)));
        QCOMPARE(highest, 59);
    }

    void carrier_is_continuous_across_blocks_and_phase_wraps() {
        Engine engine;
        // 200 blocks of 1024 frames cross 4.27 s, more than one carrier period.
        for (std::size_t block = 0; block < 200; ++block) {
            const auto out = compose(engine);
            QVERIFY(engine.carrier_phase >= 0.0 && engine.carrier_phase < 2.0 * std::numbers::pi);
            for (std::size_t n = 0; n < BLOCK_FRAMES; n += 97) {
                QVERIFY(std::fabs(out.right[n] - 0.82 * carrier(block, n)) < 2e-6);
            }
        }
        // A new queue content (stop, start) does not reset the carrier.
        engine.audio_queue.clear();
        const auto next = compose(engine);
        QVERIFY(std::fabs(next.right[0] - 0.82 * carrier(200, 0)) < 2e-6);
    }

    // The carrier turns by a rotation per frame from each block's exact phase: after three
    // hours of blocks it is still the closed form, 0.5 sin(2 pi n / 144000) at frame n (one
    // turn in 3 s at 48 kHz, the turn's frame count reduced as a whole number, so the reference
    // itself loses nothing to a large angle). Blocks of an odd length keep the block edges away
    // from whole turns.
    void carrier_keeps_its_closed_form_over_three_hours() {
        Engine engine;
        constexpr std::uint64_t TURN_FRAMES = 144000;
        constexpr std::uint64_t THREE_HOURS = 3ULL * 3600 * 48000;
        constexpr unsigned long FRAMES = 1000;
        double worst = 0.0;
        for (std::uint64_t first = 0; first < THREE_HOURS; first += FRAMES) {
            const auto out = compose(engine, FRAMES);
            for (std::size_t n = 0; n < FRAMES; n += 111) {
                const auto at = static_cast<double>((first + n) % TURN_FRAMES);
                const double exact =
                    0.5 * std::sin(2.0 * std::numbers::pi * at / static_cast<double>(TURN_FRAMES));
                worst = std::max(worst, std::fabs(out.right[n] - 0.82 * exact));
            }
        }
        // Float output: a few units in the last place of a sample near 0.41.
        QVERIFY2(worst < 2e-7, qPrintable(QString::number(worst)));
    }

    void out_level_is_the_larger_channel_peak() {
        Engine engine;
        engine.mic_vol = 200;
        engine.open_voice();
        const auto full = constant_block(1.0f, 1);
        Stereo out;
        for (int i = 0; i < 3; ++i) {  // the third block is all voice
            engine.mic_callback(full.data(), BLOCK_FRAMES, 1);
            out = compose(engine);
        }
        float peak = 0.0f;
        for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
            peak = std::max({peak, std::fabs(out.left[n]), std::fabs(out.right[n])});
        }
        QCOMPARE(engine.out_level.load(), static_cast<int>(peak * 100.0f));
        QVERIFY(engine.out_level.load() >= 163);  // 1.64 at the carrier's zero: nothing is clipped
    }

    // A short block (a stream that delivered less) joins the voice without a gap.
    void short_voice_block_joins_the_voice() {
        Engine engine;
        engine.open_voice();
        const std::vector<float> half(BLOCK_FRAMES / 2, 0.5f);
        const std::vector<float> full(BLOCK_FRAMES, 0.25f);
        std::vector<double> voice;
        for (int i = 0; i < 6; ++i) {
            if (i == 2) engine.audio_queue.push(half.data(), half.size());
            engine.mic_callback(full.data(), BLOCK_FRAMES, 1);
            const auto out = compose(engine);
            for (std::size_t n = 0; n < BLOCK_FRAMES; ++n)
                voice.push_back((0.18 - (out.left[n] - out.right[n])) / 1.64);
        }
        // 0.25 from VOICE_DELAY on, half a block of 0.5 after two blocks, then 0.25 again; the
        // resampler's filter spreads each step over a few tens of frames, and passes a constant
        // within a few parts in ten thousand.
        const std::size_t from = VOICE_DELAY + 2 * BLOCK_FRAMES, to = from + BLOCK_FRAMES / 2;
        for (std::size_t n = VOICE_DELAY + 64; n < voice.size(); ++n) {
            if (n + 64 > from && n < to + 64) continue;
            const double expected = n >= from && n < to ? 0.5 : 0.25;
            QVERIFY2(std::fabs(voice[n] - expected) < 5e-4, qPrintable(QString::number(n)));
        }
        for (std::size_t n = from + 64; n + 64 < to; ++n) QVERIFY(std::fabs(voice[n] - 0.5) < 5e-4);
    }

    // A non-finite sample or a level beyond int never reaches a float-to-int conversion: the
    // capture block is lost and the input level stays.
    void faulty_capture_block_is_dropped_data() {
        QTest::addColumn<float>("sample");
        QTest::addColumn<int>("channels");
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 1;
        QTest::newRow("+infinity") << inf << 1;
        QTest::newRow("-infinity") << -inf << 2;
        QTest::newRow("sum overflows to infinity") << 3e38f << 2;
        QTest::newRow("level beyond int") << 3e7f << 1;
    }
    void faulty_capture_block_is_dropped() {
        QFETCH(float, sample);
        QFETCH(int, channels);
        Engine engine;
        engine.mic_level = 42;
        auto block = constant_block(0.25f, channels);
        for (int c = 0; c < channels; ++c)
            block[700 * static_cast<std::size_t>(channels) + c] = sample;
        engine.mic_callback(block.data(), BLOCK_FRAMES, channels);
        QCOMPARE(engine.audio_queue.size(), std::size_t{0});
        QCOMPARE(engine.mic_level.load(), 42);
        engine.preview_callback(block.data(), BLOCK_FRAMES, channels);
        QCOMPARE(engine.mic_level.load(), 42);

        // The next sound block goes through again.
        const auto good = constant_block(0.25f, channels);
        engine.mic_callback(good.data(), BLOCK_FRAMES, channels);
        QCOMPARE(engine.audio_queue.size(), std::size_t{1});
        QCOMPARE(engine.mic_level.load(), 25);
    }

    // Streams deliver BLOCK_FRAMES; a larger block would not fit the preallocated buffers.
    void oversized_capture_block_is_dropped() {
        Engine engine;
        engine.mic_level = 42;
        const std::vector<float> block(BLOCK_FRAMES + 1, 0.5f);
        engine.mic_callback(block.data(), BLOCK_FRAMES + 1, 1);
        QCOMPARE(engine.audio_queue.size(), std::size_t{0});
        QCOMPARE(engine.mic_level.load(), 42);
        // The composer itself copes with any length: the voice is fitted, never overrun.
        const auto out = compose(engine, 3 * BLOCK_FRAMES);
        QCOMPARE(out.left.size(), std::size_t{3 * BLOCK_FRAMES});
        QVERIFY(std::fabs(out.left.back() - out.right.back() - 0.18f) < 1e-6f);
    }

    void faulty_output_block_is_true_silence_data() {
        QTest::addColumn<float>("voice");
        QTest::addColumn<double>("rate");
        QTest::newRow("NaN voice") << std::numeric_limits<float>::quiet_NaN() << RATE;
        QTest::newRow("voice overflows") << 3e38f << RATE;
        QTest::newRow("level beyond int") << 3e7f << RATE;
        QTest::newRow("no sample rate") << 0.25f << 0.0;
        QTest::newRow("NaN sample rate") << 0.25f << std::numeric_limits<double>::quiet_NaN();
    }
    void faulty_output_block_is_true_silence() {
        QFETCH(float, voice);
        QFETCH(double, rate);
        Engine engine;
        engine.out_vol = 200;
        engine.open_voice();
        std::vector<float> block(BLOCK_FRAMES, 0.25f);
        constexpr std::size_t FAULTY_AT = 300;
        block[FAULTY_AT] = voice;
        engine.audio_queue.push(block.data(), block.size());
        // The block's voice starts VOICE_DELAY frames on: its faulty sample falls in the second
        // output block.
        static_assert(FAULTY_AT + VOICE_DELAY >= BLOCK_FRAMES &&
                      FAULTY_AT + VOICE_DELAY < 2 * BLOCK_FRAMES);
        compose(engine, BLOCK_FRAMES, rate);
        engine.out_level = 37;
        engine.audio_queue.push(block.data(), block.size());
        const auto out = compose(engine, BLOCK_FRAMES, rate);
        for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
            QCOMPARE(out.left[n], 0.0f);
            QCOMPARE(out.right[n], 0.0f);
        }
        QCOMPARE(engine.out_level.load(), 37);
        QVERIFY(std::isfinite(engine.carrier_phase));
    }
};

QTEST_APPLESS_MAIN(AudioEngineCoreTest)
#include "audio_engine_core_test.moc"
