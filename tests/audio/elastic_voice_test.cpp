// The voice opening on a queue that a capture may change under it, as where the capture and the
// output are driven by one sound server's cycle and their callbacks run at the same instant.
#include <QTest>
#include <cmath>
#include <vector>

#include "audio/block_queue.h"
#include "audio/elastic_voice.h"

using zavlo::audio::BlockQueue;
using zavlo::audio::ElasticVoice;
using zavlo::audio::TakeTiming;

namespace {

constexpr std::size_t BLOCK = 1024;
constexpr double RATE = 48000.0;
constexpr double PERIOD = static_cast<double>(BLOCK) / RATE;
// Each capture comes this long after a take: the queue is full when the voice opens.
constexpr double CAPTURE_AFTER_TAKE = 2.0 / RATE;
// The first take finds nothing captured yet; the voice watches the takes after it, then opens.
constexpr long FIRST_OPENING = ElasticVoice::WATCHED_TAKES + 1;

// A take at `taken_at` as the engine times it, on callbacks that never stray.
TakeTiming timing_of(const BlockQueue& queue, double taken_at, bool locked = true) {
    const BlockQueue::Contents counted = queue.contents();
    return {
        .queued = counted,
        .since_capture = (taken_at - counted.newest_captured_at) * RATE,
        .straying = 0.0,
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
    ElasticVoice voice_{BLOCK};
    std::vector<float> block_ = std::vector<float>(BLOCK, 0.25f);
    std::vector<float> out_ = std::vector<float>(BLOCK);
};

// Takes on one clock and captures on another, which from a chosen take on runs slower: the
// captures fall later and later against the takes.
class TwoClocks {
  public:
    // Runs the next take, after every capture due before it; returns the frames of voice played.
    std::size_t take() {
        const double taken_at = 100.0 + static_cast<double>(takes_++) * PERIOD;
        for (; next_capture_ < taken_at; next_capture_ += capture_period_) {
            queue_.push(block_.data(), BLOCK, next_capture_);
        }
        return voice_.render(queue_, out_.data(), BLOCK, timing_of(queue_, taken_at, locked_))
            .frames;
    }
    void slow_captures_by(double ppm) { capture_period_ = PERIOD * (1.0 + ppm * 1e-6); }
    // Whether the takes find the clocks locked (false: a stream stalled or was opened again).
    void lock(bool locked) { locked_ = locked; }
    const ElasticVoice& voice() const { return voice_; }

  private:
    BlockQueue queue_{BLOCK};
    ElasticVoice voice_{BLOCK};
    long takes_ = 0;
    bool locked_ = true;
    // The first capture comes a tenth of a block after the first take.
    double next_capture_ = 100.0 + 0.1 * PERIOD;
    double capture_period_ = PERIOD;
    std::vector<float> block_ = std::vector<float>(BLOCK, 0.25f);
    std::vector<float> out_ = std::vector<float>(BLOCK);
};

}  // namespace

class ElasticVoiceTest : public QObject {
    Q_OBJECT

  private slots:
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

    // Every frame of spare is heard as delay. The voice opens with the most; once it has watched
    // its fill for a minute and a half on steady clocks, the spare falls until the fill is the
    // least spare above the need. When the capture's clock then runs slower, the fill falls
    // until the loop has caught up with it: it comes near running short and the most spare is
    // back at once, with no take left short. Clocks that come back after a stall or a reopened
    // stream are watched afresh with the most spare.
    void spare_follows_the_fill_wobble() {
        TwoClocks clocks;
        long take = 0;
        const auto run = [&](long takes) {
            for (const long until = take + takes; take < until; ++take) {
                if (clocks.take() != BLOCK) return false;
            }
            return true;
        };
        while (clocks.take() == 0) ++take;  // the voice opens
        QVERIFY(run(ElasticVoice::WOBBLE_WATCH_TAKES / 2));
        QCOMPARE(clocks.voice().spare(), ElasticVoice::MOST_SPARE_FRAMES);

        // The fill may stand anywhere within the loop's band about its target (24 frames).
        QVERIFY(run(2 * ElasticVoice::WOBBLE_WATCH_TAKES));
        QVERIFY2(clocks.voice().spare() <= ElasticVoice::LEAST_SPARE_FRAMES + 24.0,
                 qPrintable(QString::number(clocks.voice().spare())));
        QVERIFY2(std::fabs(clocks.voice().last_surplus() - ElasticVoice::LEAST_SPARE_FRAMES) < 4.0,
                 qPrintable(QString::number(clocks.voice().last_surplus())));

        clocks.slow_captures_by(600.0);
        QVERIFY(run(1000));
        QCOMPARE(clocks.voice().spare(), ElasticVoice::MOST_SPARE_FRAMES);

        clocks.slow_captures_by(0.0);
        QVERIFY(run(3 * ElasticVoice::WOBBLE_WATCH_TAKES));
        QVERIFY(clocks.voice().spare() < ElasticVoice::MOST_SPARE_FRAMES);
        clocks.lock(false);
        clocks.take();
        QCOMPARE(clocks.voice().spare(), ElasticVoice::MOST_SPARE_FRAMES);
    }
};

QTEST_APPLESS_MAIN(ElasticVoiceTest)
#include "elastic_voice_test.moc"
