// The health counts of a run, driven as the callbacks drive them: a script of takes, PortAudio
// flags, queue overflows and outages, and the counts it leaves.
#include <portaudio.h>

#include <QTest>
#include <string>

#include "audio/voice_health.h"

using zavlo::audio::VoiceHealth;
using zavlo::audio::VoiceHealthCounts;
using zavlo::audio::VoiceTake;

Q_DECLARE_METATYPE(VoiceHealthCounts)

namespace {

constexpr std::size_t BLOCK = 1024;
constexpr double PERIOD = 1024.0 / 48000.0;
const double STALL_AFTER = VoiceHealth::stall_after(PERIOD, 2.0 * PERIOD);

// Plays `script` into `health`, one character a step:
//   w  a take while the voice waits to open (nothing played)
//   P  a take that plays a whole block of voice
//   s  a take without voice (the voice ran dry before it)
//   d  a take whose voice runs dry part-way through the block
//   k  a take that plays a whole block after skipping 1500 captured frames
//   o  a push onto a full queue (its oldest block dropped), before the next take
//   i  a capture callback flagged paInputOverflow
//   u  the next take's callback flagged paOutputUnderflow; p: flagged paPrimingOutput only
//   S  the output and capture callbacks stall for a second before the next take
//   O  the streams' life gives a lost device up (an outage begins)
//   R  as many P as the voice needs to settle after an outage
// Each take's callback comes one block after the one before, a capture callback beside it.
class Run {
  public:
    explicit Run(VoiceHealth& health) : health_(health) {}

    void play(const std::string& script) {
        for (const char step : script) {
            switch (step) {
                case 'w':
                    take({.frames = 0, .playing = false});
                    break;
                case 'P':
                    take({.frames = BLOCK, .playing = true});
                    break;
                case 's':
                    take({.frames = 0, .playing = false});
                    break;
                case 'd':
                    take({.frames = 300, .playing = false});
                    break;
                case 'k':
                    take({.frames = BLOCK, .playing = true, .skipped_frames = 1500});
                    break;
                case 'o':
                    ++overflows_;
                    break;
                case 'i':
                    health_.note_capture_status(paInputOverflow, now_, STALL_AFTER);
                    break;
                case 'u':
                    flags_ = paOutputUnderflow;
                    break;
                case 'p':
                    flags_ = paPrimingOutput;
                    break;
                case 'S':
                    now_ += 1.0;
                    break;
                case 'O':
                    health_.outage_began();
                    break;
                case 'R':
                    play(std::string(std::size_t(VoiceHealth::OUTAGE_SETTLING_BLOCKS), 'P'));
                    break;
                default:
                    QFAIL("unknown step");
            }
        }
    }

  private:
    void take(const VoiceTake& take) {
        health_.note_capture_status(0, now_, STALL_AFTER);
        health_.note_output_status(flags_, now_, STALL_AFTER);
        health_.note_take(take, BLOCK, overflows_);
        flags_ = 0;
        now_ += PERIOD;
    }

    VoiceHealth& health_;
    std::uint64_t overflows_ = 0;
    unsigned long flags_ = 0;
    double now_ = 100.0;
};

}  // namespace

class VoiceHealthTest : public QObject {
    Q_OBJECT

  private slots:
    void counts_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<VoiceHealthCounts>("expected");
        const VoiceHealthCounts none{};
        QTest::newRow("a clean run") << "wwwwPPPPPPPP" << none;
        // The voice's wait for its first blocks is no break, nor what the queue and the streams
        // do meanwhile.
        QTest::newRow("the opening wait") << "wwoowiuwSwPPP" << none;
        QTest::newRow("a silence, once the voice is back")
            << "wwPPdssPP" << VoiceHealthCounts{.silences = 1, .silent_blocks = 3};
        QTest::newRow("two silences")
            << "wPsPssP" << VoiceHealthCounts{.silences = 2, .silent_blocks = 3};
        // Not yet known to be a break rather than the start of an outage.
        QTest::newRow("a silence still going on") << "wPPsss" << none;
        QTest::newRow("an outage takes the silence before it")
            << "wPPssOsswwPP" << VoiceHealthCounts{.outages = 1};
        // The blocks left in the queue play on as the device goes; then the voice runs dry, and
        // the reopened device's first blocks may jump: all of it the outage's.
        QTest::newRow("an outage's leftovers and return")
            << "wPPOPPsssswwPPoPsPP" << VoiceHealthCounts{.outages = 1};
        QTest::newRow("after an outage, breaks count once the voice has settled")
            << "wPsOwwPPsRsP" << VoiceHealthCounts{.silences = 1, .silent_blocks = 1, .outages = 1};
        QTest::newRow("an overflow under a playing voice")
            << "wPPoPooP" << VoiceHealthCounts{.jumps = 2, .dropped_blocks = 3};
        QTest::newRow("a jump of the voice itself")
            << "wPkP" << VoiceHealthCounts{.jumps = 1, .dropped_blocks = 2};
        // A queue that fills while the dry voice waits belongs to the silence.
        QTest::newRow("an overflow while the voice is dry")
            << "wPsooP" << VoiceHealthCounts{.silences = 1, .silent_blocks = 1};
        QTest::newRow("xrun flags")
            << "wPiPuPP" << VoiceHealthCounts{.input_overflows = 1, .output_underflows = 1};
        QTest::newRow("priming is no fault") << "wPpPP" << none;
        QTest::newRow("flags just before an outage")
            << "wPiusOwP" << VoiceHealthCounts{.outages = 1};
        QTest::newRow("a stall of both streams")
            << "wPPSPP" << VoiceHealthCounts{.input_stalls = 1, .output_stalls = 1};
    }

    void counts() {
        QFETCH(QString, script);
        QFETCH(VoiceHealthCounts, expected);
        VoiceHealth health;
        health.reset();
        Run(health).play(script.toStdString());
        const VoiceHealthCounts counted = health.counts();
        QCOMPARE(counted.silences, expected.silences);
        QCOMPARE(counted.silent_blocks, expected.silent_blocks);
        QCOMPARE(counted.jumps, expected.jumps);
        QCOMPARE(counted.dropped_blocks, expected.dropped_blocks);
        QCOMPARE(counted.input_underflows, expected.input_underflows);
        QCOMPARE(counted.input_overflows, expected.input_overflows);
        QCOMPARE(counted.output_underflows, expected.output_underflows);
        QCOMPARE(counted.output_overflows, expected.output_overflows);
        QCOMPARE(counted.input_stalls, expected.input_stalls);
        QCOMPARE(counted.output_stalls, expected.output_stalls);
        QCOMPARE(counted.outages, expected.outages);
    }

    // Each start counts from nothing: the last run's counts are gone, and its voice must open
    // again before anything counts (a first callback long after the last run's is no stall).
    void a_start_counts_afresh() {
        VoiceHealth health;
        Run run(health);
        health.reset();
        run.play("wPsPoPO");
        QCOMPARE(health.counts().breaks(), 2u);
        health.reset();
        QCOMPARE(health.counts(), VoiceHealthCounts{});
        run.play("SsswPPsP");
        QCOMPARE(health.counts(), (VoiceHealthCounts{.silences = 1, .silent_blocks = 1}));
    }

    void stalls_allow_for_the_device_buffer() {
        // Never under four blocks (callbacks may come in bursts); beyond a long buffer, two
        // blocks more.
        QCOMPARE(VoiceHealth::stall_after(PERIOD, 0.0), 4.0 * PERIOD);
        QCOMPARE(VoiceHealth::stall_after(PERIOD, 0.2), 0.2 + 2.0 * PERIOD);
    }
};

QTEST_GUILESS_MAIN(VoiceHealthTest)
#include "voice_health_test.moc"
