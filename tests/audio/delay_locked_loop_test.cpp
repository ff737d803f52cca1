// A stream's callback times, smoothed: the device's period and where its blocks fell are found
// through jitter and bursts, how far the callbacks stray is known, and a stall starts it afresh.
#include <QTest>
#include <cmath>
#include <random>

#include "audio/voice_bridge.h"

using zavlo::audio::bridge::DelayLockedLoop;

namespace {

constexpr double RATE = 48000.0;
constexpr double PERIOD = 1024.0 / RATE;

struct Callbacks {
    double ppm = 0.0;     // the device's clock against the nominal rate
    double jitter = 0.0;  // each callback late by a uniform share of this many periods
    int burst = 1;        // callbacks handed over this many at once
};

}  // namespace

Q_DECLARE_METATYPE(Callbacks)

class DelayLockedLoopTest : public QObject {
    Q_OBJECT

  private slots:
    void finds_period_and_times_data() {
        QTest::addColumn<Callbacks>("callbacks");
        QTest::addColumn<double>("stray");  // how far callbacks stray from the device's times
        QTest::newRow("steady") << Callbacks{} << 0.0;
        QTest::newRow("+300 ppm, jitter half a block")
            << Callbacks{.ppm = 300, .jitter = 0.5} << 0.25;
        QTest::newRow("-500 ppm, bursts of two") << Callbacks{.ppm = -500, .burst = 2} << 0.5;
    }
    void finds_period_and_times() {
        QFETCH(Callbacks, callbacks);
        QFETCH(double, stray);
        const double period = PERIOD / (1.0 + callbacks.ppm * 1e-6);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> jitter(0.0, callbacks.jitter * period);
        DelayLockedLoop clock;
        QVERIFY(!clock.locked());
        // Five minutes of callbacks, from a start at 100 s on the shared clock.
        const long ticks = std::lround(300.0 / PERIOD);
        double worst_time_error = 0.0;
        for (long k = 0; k < ticks; ++k) {
            const long due = (k / callbacks.burst + 1) * callbacks.burst - 1;
            clock.tick(100.0 + static_cast<double>(due) * period + jitter(random), PERIOD);
            QCOMPARE(clock.locked(), k + 1 >= zavlo::audio::bridge::DLL_LOCKING_TICKS);
            if (k >= ticks / 2) {
                // The smoothed time of a callback: where the device's block fell, within a
                // thirty-second of a block, give or take a constant share of the stray (the mean
                // of the jitter, the middle of a burst).
                const double expected =
                    100.0 + static_cast<double>(k) * period +
                    (callbacks.jitter / 2.0 + (callbacks.burst - 1) / 2.0) * period;
                worst_time_error = std::max(worst_time_error, std::fabs(clock.time() - expected));
            }
        }
        QVERIFY2(std::fabs(clock.period() / period - 1.0) < 10e-6,
                 qPrintable(QString::number((clock.period() / period - 1.0) * 1e6)));
        QVERIFY2(worst_time_error * RATE < 32.0,
                 qPrintable(QString::number(worst_time_error * RATE)));
        // The peaks of how late and how early the callbacks came: up to the stray and the loop's
        // own wander as it narrows, and not far below the stray (they fall slowly between the
        // callbacks that reach them).
        for (const double peak : {clock.late_peak(), clock.early_peak()}) {
            QVERIFY2(peak * RATE <= stray * 1024.0 + 96.0 && peak >= 0.75 * stray * period,
                     qPrintable(QString::number(peak * RATE)));
        }
    }

    // A stall moves where the blocks fall, not the device's period: the loop starts again from
    // the callbacks that end it and locks again within a few callbacks at the device's pace, also
    // when the blocks that the stall held back come first, back to back.
    void stall_starts_afresh_with_the_period_known_data() {
        QTest::addColumn<int>("held_back");
        QTest::newRow("resumed") << 0;
        QTest::newRow("resumed after 37 held-back blocks") << 37;
    }
    void stall_starts_afresh_with_the_period_known() {
        QFETCH(int, held_back);
        const double period = PERIOD / (1.0 + 200e-6);
        DelayLockedLoop clock;
        for (long k = 0; k < 2000; ++k) clock.tick(static_cast<double>(k) * period, PERIOD);
        QVERIFY(clock.locked());
        const double resumed = 2000.0 * period + 0.8;
        for (int k = 0; k < held_back; ++k) {
            clock.tick(resumed - period, PERIOD);
            QVERIFY(!clock.locked());
        }
        clock.tick(resumed, PERIOD);
        QVERIFY(!clock.locked());
        QCOMPARE(clock.time(), resumed);
        QCOMPARE(clock.late_peak(), 0.0);
        for (long k = 1; k < zavlo::audio::bridge::DLL_RELOCKING_TICKS; ++k) {
            clock.tick(resumed + static_cast<double>(k) * period, PERIOD);
        }
        QVERIFY(clock.locked());
        QVERIFY(std::fabs(clock.period() / period - 1.0) < 10e-6);
        QVERIFY(std::fabs(clock.time() - (resumed + 7.0 * period)) * RATE < 1.0);
    }

    // A device that hands over three blocks at once locks again after a stall as well: the
    // blocks that come back to back within each hand-over are not taken for held-back ones
    // without end.
    void device_in_bursts_locks_again_after_a_stall() {
        DelayLockedLoop clock;
        const auto due = [](long k) { return static_cast<double>((k / 3 + 1) * 3 - 1) * PERIOD; };
        long k = 0;
        for (; k < 3000; ++k) clock.tick(due(k), PERIOD);
        QVERIFY(clock.locked());
        constexpr double STALL = 0.8;
        k += 39;  // the blocks due during the stall are lost
        long callbacks = 0;
        do {
            clock.tick(due(k++) + STALL, PERIOD);
            ++callbacks;
        } while (!clock.locked() && callbacks < 300);
        QVERIFY2(callbacks <= 3 * zavlo::audio::bridge::DLL_RELOCKING_TICKS,
                 qPrintable(QString::number(callbacks)));
        QVERIFY2(std::fabs(clock.period() / PERIOD - 1.0) < 10e-6,
                 qPrintable(QString::number((clock.period() / PERIOD - 1.0) * 1e6)));
    }
};

QTEST_APPLESS_MAIN(DelayLockedLoopTest)
#include "delay_locked_loop_test.moc"
