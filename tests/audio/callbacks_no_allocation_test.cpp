// The real-time callbacks allocate nothing per block: every operator new of this process is
// counted while they run.
#include <QTest>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "audio/audio_engine.h"

namespace {
std::atomic<long> allocations{0};

// A clock the test moves: the output runs 300 ppm fast against the captures, so the voice's
// resampling changes its ratio as it would between two devices.
double now = 0.0;
double moved_clock() noexcept {
    return now;
}
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

using zavlo::audio::AudioEngine;
using zavlo::audio::BLOCK_FRAMES;

class CallbacksNoAllocationTest : public QObject {
    Q_OBJECT

  private slots:
    void callbacks_allocate_nothing_data() {
        QTest::addColumn<double>("capture_rate");
        QTest::addColumn<double>("output_rate");
        QTest::newRow("one rate") << 48000.0 << 48000.0;
        QTest::newRow("48 kHz into 44.1 kHz") << 48000.0 << 44100.0;
    }
    void callbacks_allocate_nothing() {
        QFETCH(double, capture_rate);
        QFETCH(double, output_rate);
        AudioEngine engine;
        engine.clock = &moved_clock;
        engine.set_stream_rates(capture_rate, output_rate);
        std::vector<float> capture(4 * BLOCK_FRAMES, 0.25f);
        std::vector<float> faulty(BLOCK_FRAMES, std::numeric_limits<float>::quiet_NaN());
        std::vector<float> out(2 * BLOCK_FRAMES);

        const double capture_period = double(BLOCK_FRAMES) / capture_rate;
        const double output_period = double(BLOCK_FRAMES) / output_rate;
        bool voice_heard = true;
        const long before = allocations.load();
        for (int round = 0; round < 50; ++round) {
            // Full queue, empty queue, faults and every channel count.
            for (int channels : {1, 2, 4})
                engine.mic_callback(capture.data(), BLOCK_FRAMES, channels);
            engine.mic_callback(faulty.data(), BLOCK_FRAMES, 1);
            engine.preview_callback(capture.data(), BLOCK_FRAMES, 4);
            engine.preview_callback(faulty.data(), BLOCK_FRAMES, 1);
            for (int b = 0; b < 5; ++b)
                engine.output_callback(out.data(), BLOCK_FRAMES, output_rate);
            engine.output_callback(out.data(), BLOCK_FRAMES, 0.0);
            // A voice that opens and runs on drifting clocks: the clocks' loops, the resampler
            // and its controller at work, the callbacks in the order of their times.
            double capture_at = now, take_at = now + output_period / 2.0;
            for (int takes = 0; takes < 160;) {
                if (capture_at <= take_at) {
                    now = capture_at;
                    engine.mic_callback(capture.data(), BLOCK_FRAMES, 4);
                    capture_at += capture_period;
                } else {
                    now = take_at;
                    engine.output_callback(out.data(), BLOCK_FRAMES, output_rate);
                    take_at += output_period * (1.0 - 300e-6);
                    ++takes;
                }
            }
            voice_heard = voice_heard && std::fabs(out[0] - out[1] - 0.18f) > 0.1f;
            now += 10.0;  // the next round's streams start afresh
            engine.audio_queue.clear();
            engine.fade_in_next_output(BLOCK_FRAMES);
        }
        const long during = allocations.load() - before;
        QCOMPARE(during, 0L);
        QVERIFY(voice_heard);
        QVERIFY(engine.out_level.load() > 0);  // the work really happened

        // The counter sees allocations at all.
        auto* probe = new std::vector<float>(8);
        QVERIFY(allocations.load() > before);
        delete probe;
    }
};

QTEST_APPLESS_MAIN(CallbacksNoAllocationTest)
#include "callbacks_no_allocation_test.moc"
