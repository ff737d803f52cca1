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
    void callbacks_allocate_nothing() {
        AudioEngine engine;
        engine.clock = &moved_clock;
        std::vector<float> capture(4 * BLOCK_FRAMES, 0.25f);
        std::vector<float> faulty(BLOCK_FRAMES, std::numeric_limits<float>::quiet_NaN());
        std::vector<float> out(2 * BLOCK_FRAMES);

        const double period = double(BLOCK_FRAMES) / 48000.0;
        bool voice_heard = true;
        const long before = allocations.load();
        for (int round = 0; round < 50; ++round) {
            // Full queue, empty queue, faults and every channel count.
            for (int channels : {1, 2, 4})
                engine.mic_callback(capture.data(), BLOCK_FRAMES, channels);
            engine.mic_callback(faulty.data(), BLOCK_FRAMES, 1);
            engine.preview_callback(capture.data(), BLOCK_FRAMES, 4);
            engine.preview_callback(faulty.data(), BLOCK_FRAMES, 1);
            for (int b = 0; b < 5; ++b) engine.output_callback(out.data(), BLOCK_FRAMES, 48000.0);
            engine.output_callback(out.data(), BLOCK_FRAMES, 0.0);
            // A voice that opens and runs on drifting clocks: the clocks' loops, the resampler
            // and its controller at work.
            double capture_at = now, take_at = now + period / 2.0;
            for (int b = 0; b < 160; ++b) {
                now = capture_at;
                engine.mic_callback(capture.data(), BLOCK_FRAMES, 4);
                capture_at += period;
                now = take_at;
                engine.output_callback(out.data(), BLOCK_FRAMES, 48000.0);
                take_at += period * (1.0 - 300e-6);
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
