// The engine core against its arithmetic: mono mix, gains, level, queue hand-over, composer.
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "audio/audio_engine.h"

using zavlo::audio::AudioEngine;
using zavlo::audio::BLOCK_FRAMES;

namespace {

constexpr double RATE = 48000.0;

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

std::vector<float> constant_block(float value, int channels) {
    return std::vector<float>(BLOCK_FRAMES * static_cast<std::size_t>(channels), value);
}

}  // namespace

class AudioEngineCoreTest : public QObject {
    Q_OBJECT

  private slots:
    void starts_in_documented_state() {
        AudioEngine engine;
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

        AudioEngine engine;
        engine.mic_vol = gain;
        engine.mic_callback(block.data(), BLOCK_FRAMES, channels);
        const auto mono = queued_block(engine);
        QCOMPARE(mono.size(), std::size_t{BLOCK_FRAMES});
        for (float sample : mono) QCOMPARE(sample, expected);
        QCOMPARE(engine.mic_level.load(), level);

        // The preview measures the same level and queues nothing.
        AudioEngine preview;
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
        AudioEngine engine;
        engine.mic_callback(block.data(), BLOCK_FRAMES, 1);
        QCOMPARE(engine.mic_level.load(), level);
    }

    void queue_drops_the_oldest_and_keeps_the_newest() {
        AudioEngine engine;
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

    // Block i carries the constant voice (i + 1) / 2048; the output's L - R tells which block it
    // played (-1: none). `standing` blocks wait in the queue before the first cycle; each cycle
    // then captures one block and composes one, the capture first unless `output_first(cycle)`.
    static std::vector<int> blocks_heard(int standing, int cycles,
                                         const std::function<bool(int)>& output_first) {
        AudioEngine engine;
        int next = 0;
        const auto capture = [&] {
            const auto block = constant_block(static_cast<float>(++next) / 2048.0f, 1);
            engine.mic_callback(block.data(), BLOCK_FRAMES, 1);
        };
        std::vector<int> heard;
        const auto play = [&] {
            const auto out = compose(engine);
            const double voice = (0.18 - (out.left[0] - out.right[0])) / 1.64;
            heard.push_back(int(std::lround(voice * 2048)) - 1);
        };
        for (int i = 0; i < standing; ++i) capture();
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

    void standing_surplus_is_given_back() {
        // Captures always first, two blocks standing beyond the one just captured: each stretch of
        // SURPLUS_TRIM_TAKES takes with two or more blocks queued drops one.
        constexpr int trim = AudioEngine::SURPLUS_TRIM_TAKES;
        const auto heard = blocks_heard(3, 4 * trim, [](int) { return false; });
        for (int cycle = 0; cycle < 4 * trim; ++cycle) {
            // The block played lags the one just captured (3 + cycle) by the queue's surplus.
            const int lag = cycle < trim - 1 ? 2 : cycle < 2 * trim - 1 ? 1 : 0;
            QCOMPARE(heard[cycle], 3 + cycle - lag);
        }
    }

    void slack_the_output_needs_is_kept() {
        // Captures and takes in either order from cycle to cycle, one block standing: every
        // block is heard once, in order, none dropped and no gap.
        constexpr int cycles = 10 * AudioEngine::SURPLUS_TRIM_TAKES;
        const auto heard = blocks_heard(1, cycles, [](int cycle) { return cycle % 3 == 0; });
        for (int cycle = 0; cycle < cycles; ++cycle) QCOMPARE(heard[cycle], cycle);
    }

    void cleared_queue_plays_nothing_stale() {
        AudioEngine engine;
        const auto block = constant_block(0.5f, 1);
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
        AudioEngine engine;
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
    // L + R = 1.64 c + 0.18 whatever the voice; L - R = 0.18 - 1.64 v whatever the carrier.
    void sum_and_difference() {
        QFETCH(int, mic_vol);
        QFETCH(int, out_vol);
        AudioEngine engine;
        engine.mic_vol = mic_vol;
        engine.out_vol = out_vol;
        std::vector<float> voice(2 * BLOCK_FRAMES);
        for (std::size_t block = 0; block < 4; ++block) {
            std::vector<float> mic(2 * BLOCK_FRAMES);
            for (std::size_t i = 0; i < mic.size(); ++i) {
                mic[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i + 97 * block)));
            }
            engine.mic_callback(mic.data(), BLOCK_FRAMES, 2);
            const auto out = compose(engine);
            for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
                const double mono = (mic[2 * n] + mic[2 * n + 1]) / 2.0;
                const double v = mono * mic_vol / 100.0 * out_vol / 100.0;
                const double c = carrier(block, n);
                const double sum = out.left[n] + out.right[n];
                const double difference = out.left[n] - out.right[n];
                QVERIFY2(std::fabs(sum - (1.64 * c + 0.18)) < 2e-6, qPrintable(QString::number(n)));
                QVERIFY2(std::fabs(difference - (0.18 - 1.64 * v)) < 4e-6,
                         qPrintable(QString::number(n)));
            }
        }
    }

    // A silent microphone at full gains still shows the carrier: level between 10 and 59.
    void silent_microphone_level_follows_the_carrier() {
        AudioEngine engine;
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
        AudioEngine engine;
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

    void out_level_is_the_larger_channel_peak() {
        AudioEngine engine;
        engine.mic_vol = 200;
        const auto full = constant_block(1.0f, 1);
        engine.mic_callback(full.data(), BLOCK_FRAMES, 1);
        const auto out = compose(engine);
        float peak = 0.0f;
        for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
            peak = std::max({peak, std::fabs(out.left[n]), std::fabs(out.right[n])});
        }
        QCOMPARE(engine.out_level.load(), static_cast<int>(peak * 100.0f));
        QVERIFY(engine.out_level.load() >= 163);  // 1.64 at the carrier's zero: nothing is clipped
    }

    void short_voice_block_is_padded_with_zeros() {
        AudioEngine engine;
        const std::vector<float> half(BLOCK_FRAMES / 2, 0.5f);
        engine.audio_queue.push(half.data(), half.size());
        const auto out = compose(engine);
        QVERIFY(std::fabs(out.left[0] - out.right[0] - (0.18f - 0.82f)) < 1e-6f);
        const std::size_t tail = BLOCK_FRAMES / 2 + 3;
        QVERIFY(std::fabs(out.left[tail] - out.right[tail] - 0.18f) < 1e-6f);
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
        AudioEngine engine;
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
        AudioEngine engine;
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
        AudioEngine engine;
        engine.out_vol = 200;
        engine.out_level = 37;
        std::vector<float> block(BLOCK_FRAMES, 0.25f);
        block[300] = voice;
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
