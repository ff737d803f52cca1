// The engine's callbacks on their own threads at full speed, next to a GUI-like thread that
// moves the gains, reads and resets the levels, reads the voice's health, tells it of outages
// and empties the queue: run under ThreadSanitizer.
#include <portaudio.h>

#include <QTest>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"

using zavlo::audio::AudioEngine;
using zavlo::audio::BLOCK_FRAMES;

class CallbacksConcurrencyTest : public QObject {
    Q_OBJECT

  private slots:
    void capture_output_preview_and_gui_together() {
        AudioEngine engine;
        constexpr int BLOCKS = 3000;
        std::atomic<bool> capture_done{false};
        std::atomic<int> bad_output{0};

        std::thread capture([&] {
            std::vector<float> block(2 * BLOCK_FRAMES);
            for (int b = 0; b < BLOCKS; ++b) {
                for (std::size_t i = 0; i < block.size(); ++i) {
                    block[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i + b)));
                }
                // As the stream's entry does: the flags first (now and then an overflow).
                engine.health.note_capture_status(b % 100 == 0 ? paInputOverflow : 0,
                                                  engine.clock(), 0.1);
                engine.mic_callback(block.data(), BLOCK_FRAMES, 2);
            }
            capture_done = true;
        });
        std::thread preview([&] {
            std::vector<float> block(BLOCK_FRAMES, 0.5f);
            while (!capture_done) engine.preview_callback(block.data(), BLOCK_FRAMES, 1);
        });
        std::thread output([&] {
            std::vector<float> out(2 * BLOCK_FRAMES);
            // The voice keeps a fill in hand, so the output does not wait for the queue to empty:
            // a few takes after the last capture are enough.
            for (int after = 0; after < 8; after += capture_done ? 1 : 0) {
                engine.health.note_output_status(0, engine.clock(), 0.1);
                engine.output_callback(out.data(), BLOCK_FRAMES, 48000.0);
                for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
                    // Mic and out gains are at most 2: |L - R - 0.18| <= 1.64 * 4.
                    if (!(std::fabs(out[2 * n] - out[2 * n + 1] - 0.18f) <= 6.6f)) ++bad_output;
                }
            }
        });

        int gui_rounds = 0;
        while (!capture_done) {
            engine.mic_vol = gui_rounds % 201;
            engine.out_vol = 200 - gui_rounds % 201;
            if (engine.mic_level.load() > 400 || engine.out_level.load() > 700) break;
            if (gui_rounds % 50 == 0) {
                engine.mic_level = 0;
                engine.out_level = 0;
            }
            // A stop's emptying of the queue, which the output notices and forgets its voice by.
            if (gui_rounds % 200 == 199) engine.audio_queue.clear();
            // The meter tick's reading of the counts, and now and then a device given up.
            if (engine.health.counts().breaks() > std::uint64_t(BLOCKS)) break;
            if (gui_rounds % 300 == 299) engine.health.outage_began();
            ++gui_rounds;
            std::this_thread::yield();
        }
        capture.join();
        preview.join();
        output.join();
        QVERIFY(capture_done);
        QCOMPARE(bad_output.load(), 0);
        QVERIFY(engine.carrier_phase >= 0.0 && engine.carrier_phase < 2.0 * std::numbers::pi);
    }
};

QTEST_APPLESS_MAIN(CallbacksConcurrencyTest)
#include "callbacks_concurrency_test.moc"
