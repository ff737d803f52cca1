// The voice bridge's target latency where the clocks agree and where they drift, and the voice
// opening on a queue that a capture may change under it, as where the capture and the output are
// driven by one sound server's cycle and their callbacks run at the same instant.
#include <QTest>
#include <cmath>
#include <vector>

#include "audio/block_queue.h"
#include "audio/voice_bridge.h"

using zavlo::audio::BlockQueue;
using zavlo::audio::bridge::TakeTiming;
using zavlo::audio::bridge::VoiceBridge;

namespace {

constexpr std::size_t BLOCK = 1024;
constexpr double RATE = 48000.0;
constexpr double PERIOD = static_cast<double>(BLOCK) / RATE;
// Each capture comes this long after a take: the queue is full when the voice opens.
constexpr double CAPTURE_AFTER_TAKE = 2.0 / RATE;
// The first take finds nothing captured yet; the voice watches the takes after it, then opens.
constexpr long FIRST_OPENING = zavlo::audio::bridge::DLL_LOCKING_TICKS + 1;

// A take at `taken_at` as the engine times it, on callbacks that never stray.
TakeTiming timing_of(const BlockQueue& queue, double taken_at, bool locked = true,
                     double measured_ratio = 1.0, double jitter_frames = 0.0) {
    const BlockQueue::Contents counted = queue.contents();
    return {
        .queued = counted,
        .since_capture_frames = (taken_at - counted.newest_captured_at) * RATE,
        .jitter_frames = jitter_frames,
        .measured_ratio = measured_ratio,
        .locked = locked,
    };
}

// Takes and captures in turn on one clock; the capture of one cycle may come between the take's
// count of the queue and its render.
class OneCycle {
  public:
    // Runs take `take` and the capture that follows it; returns the frames of voice played.
    std::size_t cycle(long take, bool capture_races_the_take) {
        const double taken_at = 100.0 + static_cast<double>(take) * PERIOD;
        const TakeTiming timing = timing_of(queue_, taken_at);
        if (capture_races_the_take) capture(taken_at);
        const std::size_t played = voice_.render(queue_, out_.data(), BLOCK, timing).frames;
        if (!capture_races_the_take) capture(taken_at);
        return played;
    }

  private:
    void capture(double taken_at) {
        queue_.push(block_.data(), BLOCK, taken_at + CAPTURE_AFTER_TAKE);
    }

    BlockQueue queue_{BLOCK};
    VoiceBridge voice_{BLOCK, RATE, RATE};
    std::vector<float> block_ = std::vector<float>(BLOCK, 0.25f);
    std::vector<float> out_ = std::vector<float>(BLOCK);
};

// Takes on one clock and captures on another, `lead` periods before the takes at first.
class TwoClocks {
  public:
    TwoClocks(double capture_ppm, double lead)
        : next_capture_(100.0 - lead * PERIOD),
          capture_period_(PERIOD / (1.0 + capture_ppm * 1e-6)) {}
    // Runs the next take, after every capture due before it, with `jitter_frames` of jitter
    // measured; returns the frames of voice played.
    std::size_t take(double jitter_frames = 0.0) {
        const double taken_at = 100.0 + static_cast<double>(takes_++) * PERIOD;
        for (; next_capture_ < taken_at; next_capture_ += capture_period_) {
            queue_.push(block_.data(), BLOCK, next_capture_);
        }
        const TakeTiming timing =
            timing_of(queue_, taken_at, true, PERIOD / capture_period_, jitter_frames);
        return voice_.render(queue_, out_.data(), BLOCK, timing).frames;
    }
    const VoiceBridge& voice() const { return voice_; }

  private:
    BlockQueue queue_{BLOCK};
    VoiceBridge voice_{BLOCK, RATE, RATE};
    long takes_ = 0;
    double next_capture_;
    double capture_period_;
    std::vector<float> block_ = std::vector<float>(BLOCK, 0.25f);
    std::vector<float> out_ = std::vector<float>(BLOCK);
};

}  // namespace

class VoiceBridgeTest : public QObject {
    Q_OBJECT

  private slots:
    // Every frame held is heard as delay. Where the clocks agree, the captures stay where they
    // fall against the takes, and the bridge comes to hold what a take needs there: the block it
    // plays, the frames since the capture, a block more where that capture might come up to the
    // jitter margin late, and its safety. Where they drift, the captures sweep past every phase,
    // and it holds what the worst of them needs from the start. No take is short meanwhile.
    void target_latency_follows_the_phase_data() {
        QTest::addColumn<double>("capture_ppm");
        QTest::addColumn<double>("lead");  // periods from a capture to the next take
        QTest::addColumn<double>("target");
        using namespace zavlo::audio::bridge;
        const double margin = MIN_JITTER_MARGIN_BLOCKS * BLOCK;
        const double worst = 2.0 * BLOCK + margin + SAFETY_FRAMES;
        QTest::newRow("one clock, captures within the margin before the takes")
            << 0.0 << 0.3 << 2.0 * BLOCK + 0.3 * BLOCK + SAFETY_FRAMES;
        QTest::newRow("one clock, captures beyond the margin before the takes")
            << 0.0 << 0.7 << BLOCK + 0.7 * BLOCK + SAFETY_FRAMES;
        QTest::newRow("+300 ppm") << 300.0 << 0.3 << worst;
        QTest::newRow("-300 ppm") << -300.0 << 0.7 << worst;
    }
    void target_latency_follows_the_phase() {
        QFETCH(double, capture_ppm);
        QFETCH(double, lead);
        QFETCH(double, target);
        TwoClocks clocks(capture_ppm, lead);
        long take = 0;
        while (clocks.take() == 0 && take < 1000) ++take;  // the voice opens
        // Half an hour of takes: time for the target to come down at its slew.
        for (long n = 0; n < 90000; ++n) QCOMPARE(clocks.take(), BLOCK);
        QVERIFY2(std::fabs(clocks.voice().target_frames() - target) < 2.0,
                 qPrintable(QString::number(clocks.voice().target_frames())));
        const double held = clocks.voice().delay_frames() - clocks.voice().target_frames();
        QVERIFY2(std::fabs(held) <= 2.0, qPrintable(QString::number(held)));
    }

    // A capture later than any before grows the jitter margin, and with it the delay the worst
    // phase needs. The extra fill is built at the target's rise, a pitch within the voice's goal,
    // not as a step that the ratio loop would chase at hundreds of ppm; the delay follows it.
    void a_grown_margin_is_built_at_the_rise() {
        using namespace zavlo::audio::bridge;
        TwoClocks clocks(300.0, 0.3);
        long take = 0;
        while (clocks.take() == 0 && take < 1000) ++take;
        for (long n = 0; n < 3000; ++n) QCOMPARE(clocks.take(), BLOCK);  // settled
        const double before = clocks.voice().target_frames();
        const double jitter = 0.75 * BLOCK;
        const double grown = 2.0 * BLOCK + jitter + JITTER_EXTRA_FRAMES + SAFETY_FRAMES;
        const double rise = TARGET_RISE_PPM * 1e-6 * BLOCK;
        double last = before;
        for (long n = 0; n < 20000; ++n) {
            QCOMPARE(clocks.take(jitter), BLOCK);
            const double target = clocks.voice().target_frames();
            QVERIFY2(target - last <= rise + 1e-9, qPrintable(QString::number(n)));
            last = target;
        }
        QVERIFY2(before < grown - 200.0, qPrintable(QString::number(before)));
        QVERIFY2(std::fabs(last - grown) < 1.0, qPrintable(QString::number(last)));
        QVERIFY2(std::fabs(clocks.voice().delay_frames() - last) < 4.0,
                 qPrintable(QString::number(clocks.voice().delay_frames() - last)));
    }

    void opens_on_the_blocks_it_counted_data() {
        QTest::addColumn<bool>("race");
        QTest::addColumn<long>("opening_take");
        QTest::newRow("no capture races the take") << false << FIRST_OPENING;
        // The racing capture pushed the oldest counted block out of the full queue: the fill
        // measured is no longer there, so the voice opens a take later on what it finds then.
        QTest::newRow("a capture races the take") << true << FIRST_OPENING + 1;
    }
    void opens_on_the_blocks_it_counted() {
        QFETCH(bool, race);
        QFETCH(long, opening_take);
        OneCycle cycles;
        long opened = -1;
        // Two seconds of takes; the race comes at the first take that may open the voice.
        for (long take = 0; take < 100; ++take) {
            const std::size_t played = cycles.cycle(take, race && take == FIRST_OPENING);
            if (opened < 0 && played > 0) opened = take;
            if (opened >= 0) QVERIFY2(played == BLOCK, qPrintable(QString::number(take)));
        }
        QCOMPARE(opened, opening_take);
    }
};

QTEST_APPLESS_MAIN(VoiceBridgeTest)
#include "voice_bridge_test.moc"
