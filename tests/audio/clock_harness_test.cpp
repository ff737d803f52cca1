// The voice through the real engine under two device clocks that drift apart, jitter, and
// now and then deliver a capture late: hours of stream time without a break, and what the
// adaptation itself does to the voice kept far below it.
#include <QTest>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "clock_harness.h"

using zavlo::audio::testing::ClockCase;
using zavlo::audio::testing::ClockRun;
using zavlo::audio::testing::run_clocks;

Q_DECLARE_METATYPE(ClockCase)

namespace {

// An hour of stream time costs about 30 s of CPU per case, nearly all of it the output's own
// composition (a carrier sine per frame), so the suite runs one hour per case, and a tenth of
// that under the sanitizers; ZAVLO_CLOCK_HOURS=3 runs the three hours of a long stream.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double DEFAULT_HOURS = 0.1;
#else
constexpr double DEFAULT_HOURS = 1.0;
#endif

// ZAVLO_CLOCK_HOURS sets the span of stream time of every case.
double hours() {
    const char* text = std::getenv("ZAVLO_CLOCK_HOURS");
    const double value = text != nullptr ? std::atof(text) : 0.0;
    return value > 0.0 ? value : DEFAULT_HOURS;
}

}  // namespace

class ClockHarnessTest : public QObject {
    Q_OBJECT

  private slots:
    void voice_goes_on_without_a_break_data() {
        QTest::addColumn<ClockCase>("clocks");
        const auto row = [](ClockCase c) { QTest::newRow(c.name.c_str()) << c; };
        // Captures a twentieth of a block before the takes unless a row says otherwise: the
        // order in which a late capture costs a take its voice.
        row({.name = "same clock, small jitter", .jitter_blocks = 0.1});
        row({.name = "same clock, jitter half a block", .jitter_blocks = 0.5, .seed = 2});
        row({.name = "same clock, captures just after takes, jitter half a block",
             .capture_lead_blocks = 0.95,
             .jitter_blocks = 0.5,
             .seed = 3});
        row({.name = "same clock, a capture 13 ms late every 4 s",
             .late_capture_ms = 13.0,
             .late_every_s = 4.0});
        row({.name = "same clock, order turning slowly",
             .jitter_blocks = 0.1,
             .turn_blocks = 1.5,
             .turn_period_s = 600.0,
             .seed = 4});
        row({.name = "+100 ppm", .capture_ppm = 100.0, .jitter_blocks = 0.1, .seed = 5});
        row({.name = "-100 ppm", .capture_ppm = -100.0, .jitter_blocks = 0.1, .seed = 6});
        row({.name = "+200 ppm, a capture 13 ms late every 21 s",
             .capture_ppm = 200.0,
             .late_capture_ms = 13.0,
             .late_every_s = 21.0});
        row({.name = "-200 ppm, a capture 13 ms late every 21 s",
             .capture_ppm = -200.0,
             .late_capture_ms = 13.0,
             .late_every_s = 21.0});
        row({.name = "+500 ppm, jitter half a block",
             .capture_ppm = 250.0,
             .output_ppm = -250.0,
             .jitter_blocks = 0.5,
             .seed = 7});
        row({.name = "-500 ppm, jitter half a block",
             .capture_ppm = -250.0,
             .output_ppm = 250.0,
             .jitter_blocks = 0.5,
             .seed = 8});
        // A capture half a block late now and then, more rarely than the voice holds what it
        // has seen of late captures, at whatever phase the drift has brought the clocks to.
        row({.name = "+50 ppm, a capture 10 ms late every 2 minutes",
             .capture_ppm = 50.0,
             .jitter_blocks = 0.1,
             .late_capture_ms = 10.0,
             .late_every_s = 120.0,
             .seed = 14});
        row({.name = "+100 ppm, a capture 8 ms late every 150 s",
             .capture_ppm = 100.0,
             .jitter_blocks = 0.1,
             .late_capture_ms = 8.0,
             .late_every_s = 150.0,
             .seed = 15});
        row({.name = "+300 ppm, a capture 10 ms late every 4 minutes",
             .capture_ppm = 300.0,
             .jitter_blocks = 0.1,
             .late_capture_ms = 10.0,
             .late_every_s = 240.0,
             .seed = 16});
        // A sound server that hands over two periods at once, on one side or the other.
        row({.name = "+100 ppm, captures in bursts of two",
             .capture_ppm = 100.0,
             .jitter_blocks = 0.1,
             .capture_burst = 2,
             .seed = 9});
        row({.name = "-200 ppm, captures in bursts of two, halfway between takes",
             .capture_ppm = -200.0,
             .capture_lead_blocks = 0.5,
             .capture_burst = 2,
             .seed = 10});
        row({.name = "+300 ppm, takes in bursts of two",
             .capture_ppm = 300.0,
             .jitter_blocks = 0.1,
             .output_burst = 2,
             .seed = 11});
        // A stall breaks the voice; once it has come back it goes on as before.
        row({.name = "+100 ppm, the capture stalls 0.8 s every 60 s",
             .capture_ppm = 100.0,
             .jitter_blocks = 0.1,
             .stall_ms = 800.0,
             .stall_every_s = 60.0,
             .seed = 12});
        row({.name = "-100 ppm, both devices stall 0.8 s every 60 s",
             .capture_ppm = -100.0,
             .jitter_blocks = 0.1,
             .stall_ms = 800.0,
             .stall_every_s = 60.0,
             .stall_output = true,
             .seed = 13});
    }
    void voice_goes_on_without_a_break() {
        QFETCH(ClockCase, clocks);
        const double span = hours();
        const ClockRun run = run_clocks(clocks, span * 3600.0);
        std::printf(
            "| %s | %.2f h | %lld | %lld | %lld | %lld | %.3f | %.1f dB | %.1f dB | %.1f ppm | "
            "%.1f "
            "ppm |\n",
            clocks.name.c_str(), span, run.breaks(), run.blocks_without_voice, run.jumps,
            run.breaks_at_stalls, run.mean_queue_depth, run.worst_error_db, run.mean_error_db,
            run.pitch_p95_ppm, run.worst_pitch_ppm);
        std::fflush(stdout);
        QVERIFY(run.output_blocks > static_cast<long long>(span * 3600.0 * 46.0));
        QCOMPARE(run.blocks_without_voice, 0LL);
        QCOMPARE(run.jumps, 0LL);
        QVERIFY(run.error_blocks > 0);
        QVERIFY2(run.worst_error_db >= 60.0, qPrintable(QString::number(run.worst_error_db)));
        QVERIFY2(run.mean_queue_depth <= 2.0, qPrintable(QString::number(run.mean_queue_depth)));
        // The ratio follows the clocks, not the callbacks' jitter: after the first 30 s (and 30 s
        // after a stall) one-second means of the pitch stay within 30 ppm of the clocks' true
        // ratio 95 % of the time and within 60 ppm always (a cent is 578 ppm), even where a
        // capture later than any before makes the voice keep more.
        QVERIFY(run.pitch_seconds > 0);
        QVERIFY2(run.pitch_p95_ppm <= 30.0, qPrintable(QString::number(run.pitch_p95_ppm)));
        QVERIFY2(run.worst_pitch_ppm <= 60.0, qPrintable(QString::number(run.worst_pitch_ppm)));
        // After a stall the voice is back within half a second of the stall's end.
        if (clocks.stall_every_s > 0.0) {
            const double stalls = std::ceil(span * 3600.0 / clocks.stall_every_s) - 1.0;
            const double most = stalls * (clocks.stall_ms / 1000.0 + 0.5) * 48000.0 / 1024.0;
            QVERIFY2(static_cast<double>(run.breaks_at_stalls) <= most,
                     qPrintable(QString::number(run.breaks_at_stalls)));
        }
    }
};

QTEST_APPLESS_MAIN(ClockHarnessTest)
#include "clock_harness_test.moc"
