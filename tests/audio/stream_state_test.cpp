// The window's view of its streams, reduced from the commands it gives and the news the control
// thread answers with: stale answers, the meters that fall to 0 and the wait the status tells,
// for sequences of commands and events as they reach the window. No device, no thread, no Qt
// widget.
#include <QTest>
#include <string>
#include <vector>

#include "audio/stream_state.h"

using zavlo::audio::StreamLifeEvent;
using zavlo::audio::StreamNews;
using zavlo::audio::StreamSnapshot;
using zavlo::audio::StreamState;
using Kind = StreamLifeEvent::Kind;
using Engine = StreamSnapshot::Engine;
using Preview = StreamSnapshot::Preview;

namespace {

// One thing reaching the window: a command it gives (numbered 1, 2, ... in order, as the control
// thread numbers them) or an event.
struct Step {
    // Commands and events share one type so that a test row can interleave them in the order they
    // reach the window.
    enum class What { scan, preview_start, preview_stop, engine_start, engine_stop, event };
    What what = What::event;
    // Read by run() just for event steps; a command step leaves it at its defaults.
    StreamLifeEvent event{};
};
// The command steps hold no number of their own: run() hands the numbers out by position, so one
// constant serves every row.
constexpr auto scan = Step{Step::What::scan};
constexpr auto preview_start = Step{Step::What::preview_start};
constexpr auto preview_stop = Step{Step::What::preview_stop};
constexpr auto engine_start = Step{Step::What::engine_start};
constexpr auto engine_stop = Step{Step::What::engine_stop};
// The event's command field must equal the number run() gives to the command it answers, counted
// by hand from the steps: in {engine_start, started, preview_start} the preview is command 2,
// because events take no number.
Step news(StreamLifeEvent event) {
    return {Step::What::event, std::move(event)};
}

// What the window draws from the snapshot.
struct Shown {
    // The defaults are what the window draws when nothing is on. A row whose steps should leave no
    // trace therefore expects a plain Shown{}, and other rows can name just the fields that
    // differ.
    Engine engine = Engine::idle;
    int rate = 0;
    Preview preview = Preview::off;
    bool input_meter = false;   // shows the measured level, else 0
    bool output_meter = false;  // likewise
    std::string told{};         // the devices the status line names as missing
    // Set by a stop that follows an answered start; a start that failed, or was stopped before its
    // answer, leaves it false.
    bool stopped_after_run = false;
};

struct Outcome {
    Shown shown;
    StreamNews news;  // gathered over every event
};

// Plays the steps into a fresh StreamState, so rows can't influence one another, and reduces the
// final snapshot to what is drawn. States passed through on the way are not seen: a row that cares
// about one has to end there.
Outcome run(const std::vector<Step>& steps) {
    StreamState state;
    Outcome outcome;
    // Incremented before use, so the first numbered command is 1.
    std::uint64_t command = 0;
    for (const Step& step : steps) {
        switch (step.what) {
            case Step::What::scan:
                // A scan takes no number. After {preview_start, scan} the preview is still command
                // 1, and the event that reopens it carries 1 again.
                state.scan_given();
                break;
            case Step::What::preview_start:
                state.preview_start_given(++command);
                break;
            case Step::What::preview_stop:
                state.preview_stop_given(++command);
                break;
            case Step::What::engine_start:
                state.engine_start_given(++command);
                break;
            case Step::What::engine_stop:
                state.engine_stop_given(++command);
                break;
            case Step::What::event: {
                // Events are applied one per call, as a batch of one. A batch with several events
                // is covered by catalogue_and_failure_are_handed_over().
                StreamNews news = state.apply({step.event});
                for (auto& devices : news.catalogues) outcome.news.catalogues.push_back(devices);
                // An event without a failure must not erase one gathered earlier; a later failure
                // replaces it.
                if (news.start_failure) outcome.news.start_failure = news.start_failure;
                break;
            }
        }
    }
    // A reference into the local state, so the values are copied into the outcome before this
    // function returns.
    const StreamSnapshot& s = state.snapshot();
    const auto told = s.told_wait();
    // Filled by position: the order must follow the fields of Shown. Neighbouring fields of the
    // same type, such as the two meters, could be swapped without a compile error.
    outcome.shown = {s.engine,
                     s.rate,
                     s.preview,
                     s.input_level_live(),
                     s.output_level_live(),
                     told ? told->devices : std::string(),
                     s.stopped_after_run};
    return outcome;
}

}  // namespace

// QTest carries column values in QVariant, so a type used in addColumn() and QFETCH() has to be
// known to the meta-type system.
Q_DECLARE_METATYPE(std::vector<Step>)
Q_DECLARE_METATYPE(Shown)

class StreamStateTest : public QObject {
    Q_OBJECT

  private slots:
    void sequences_data();
    void sequences();
    void catalogue_and_failure_are_handed_over();
};

void StreamStateTest::sequences_data() {
    QTest::addColumn<std::vector<Step>>("steps");
    QTest::addColumn<Shown>("shown");
    // Answers engine start number `command`. The designated fields have to stay in the order
    // StreamLifeEvent declares them, here and below.
    const auto started = [](std::uint64_t command, int rate) {
        return news({.kind = Kind::engine_started, .command = command, .sample_rate = rate});
    };
    // The names go to the status line, while the two flags decide which meter falls. They are
    // independent inputs, so a row must keep them consistent itself.
    const auto lost = [](std::uint64_t command, std::string names, bool capture, bool output) {
        return news({.kind = Kind::engine_waiting,
                     .command = command,
                     .text = std::move(names),
                     .capture_lost = capture,
                     .output_lost = output});
    };

    QTest::newRow("nothing given") << std::vector<Step>{} << Shown{};
    // The command alone must not light the meters or show a rate: both wait for the engine's
    // answer.
    QTest::newRow("start unanswered: not on yet")
        << std::vector{engine_start} << Shown{.engine = Engine::starting};
    QTest::newRow("start answered")
        << std::vector{engine_start, started(1, 48000)}
        << Shown{Engine::running, 48000, Preview::off, true, true, "", false};
    // Back to idle with the defaults: a run that never began must not count as stopped after
    // running.
    QTest::newRow("start failed") << std::vector{engine_start,
                                                 news({.kind = Kind::engine_failed, .command = 1})}
                                  << Shown{};
    // The stop is command 2, so the answer to command 1 no longer belongs to the current one and
    // must not switch the engine on.
    QTest::newRow("start answered after a stop: stale")
        << std::vector{engine_start, engine_stop, started(1, 48000)} << Shown{};
    // The rate goes back to 0 too, since the row expects the default there.
    QTest::newRow("stop after running") << std::vector{engine_start, started(1, 48000), engine_stop}
                                        << Shown{.stopped_after_run = true};
    // The rate stays at 48000 while the engine waits: the run is interrupted, not ended.
    QTest::newRow("output lost: its meter falls, the input's goes on")
        << std::vector{engine_start, started(1, 48000), lost(1, "spk", false, true)}
        << Shown{Engine::waiting, 48000, Preview::off, true, false, "spk", false};
    QTest::newRow("input lost: its meter falls, the output's goes on")
        << std::vector{engine_start, started(1, 48000), lost(1, "mic", true, false)}
        << Shown{Engine::waiting, 48000, Preview::off, false, true, "mic", false};
    // The preview start is command 2, yet the loss reported for command 1 still counts: staleness
    // is judged for engine and preview separately. The input meter stays live although the engine
    // lost its capture, because the preview delivers a level.
    QTest::newRow("input lost beside a delivering preview: the preview's level shows")
        << std::vector{engine_start, started(1, 48000), preview_start,
                       news({.kind = Kind::preview_started, .command = 2}),
                       lost(1, "mic", true, false)}
        << Shown{Engine::waiting, 48000, Preview::on, true, true, "mic", false};
    // Healing replaces the rate, 48000 by 44100, and clears the missing names along with both
    // losses.
    QTest::newRow("healed at another rate")
        << std::vector{engine_start, started(1, 48000), lost(1, "mic、spk", true, true),
                       news({.kind = Kind::engine_flowing, .command = 1, .sample_rate = 44100})}
        << Shown{Engine::running, 44100, Preview::off, true, true, "", false};
    // After stop number 2, neither a further loss nor a recovery of run 1 may bring the engine
    // back or name a device. The flag set by the stop has to survive both events.
    QTest::newRow("stopped while waiting: later news of the run is stale")
        << std::vector{engine_start,
                       started(1, 48000),
                       lost(1, "spk", false, true),
                       engine_stop,
                       lost(1, "mic、spk", true, true),
                       news({.kind = Kind::engine_flowing, .command = 1, .sample_rate = 48000})}
        << Shown{.stopped_after_run = true};
    QTest::newRow("preview delivers")
        << std::vector{preview_start, news({.kind = Kind::preview_started, .command = 1})}
        << Shown{.preview = Preview::on, .input_meter = true};
    QTest::newRow("preview failed: silent, meter at 0")
        << std::vector{preview_start, news({.kind = Kind::preview_failed, .command = 1})}
        << Shown{};
    // The preview's missing device is told here because no engine is running beside it; compare
    // the row with a running engine below.
    QTest::newRow("preview's device missing: the status tells it")
        << std::vector{preview_start,
                       news({.kind = Kind::preview_waiting, .command = 1, .text = "mic"})}
        << Shown{.preview = Preview::waiting, .told = "mic"};
    QTest::newRow("preview's device back")
        << std::vector{preview_start,
                       news({.kind = Kind::preview_waiting, .command = 1, .text = "mic"}),
                       news({.kind = Kind::preview_started, .command = 1})}
        << Shown{.preview = Preview::on, .input_meter = true};
    // The preview is waiting for "usb", but the expected text is empty: a running engine takes
    // precedence in the status. The input meter is live through the engine's own capture.
    QTest::newRow("preview waits beside a running engine: the status tells the engine")
        << std::vector{engine_start, started(1, 48000), preview_start,
                       news({.kind = Kind::preview_waiting, .command = 2, .text = "usb"})}
        << Shown{Engine::running, 48000, Preview::waiting, true, true, "", false};
    // The stop is command 2, so the late answer to 1 is dropped, just as for the engine.
    QTest::newRow("preview answered after its stop: stale")
        << std::vector{preview_start, preview_stop,
                       news({.kind = Kind::preview_started, .command = 1})}
        << Shown{};
    // Going from on to starting makes the input meter fall at once, without waiting for an event
    // from the control thread.
    QTest::newRow("a scan closes the preview until it is reopened")
        << std::vector{preview_start, news({.kind = Kind::preview_started, .command = 1}), scan}
        << Shown{.preview = Preview::starting};
    // The second preview_started repeats command 1 and must be accepted: it is the same preview
    // opened again, not a stale answer.
    QTest::newRow("reopened after the scan")
        << std::vector{preview_start, news({.kind = Kind::preview_started, .command = 1}), scan,
                       news({.kind = Kind::preview_started, .command = 1})}
        << Shown{.preview = Preview::on, .input_meter = true};
    // A waiting preview has no open stream for the scan to close, so both its state and the told
    // name stay.
    QTest::newRow("a scan leaves a waiting preview waiting")
        << std::vector{preview_start,
                       news({.kind = Kind::preview_waiting, .command = 1, .text = "mic"}), scan}
        << Shown{.preview = Preview::waiting, .told = "mic"};
}

// Compares field by field, so a failing row reports which part of the view is wrong.
void StreamStateTest::sequences() {
    QFETCH(std::vector<Step>, steps);
    QFETCH(Shown, shown);
    const Shown got = run(steps).shown;
    QCOMPARE(got.engine, shown.engine);
    QCOMPARE(got.rate, shown.rate);
    QCOMPARE(got.preview, shown.preview);
    QCOMPARE(got.input_meter, shown.input_meter);
    QCOMPARE(got.output_meter, shown.output_meter);
    QCOMPARE(got.told, shown.told);
    QCOMPARE(got.stopped_after_run, shown.stopped_after_run);
}

// Checks what apply() returns rather than what the snapshot shows, with several events in one
// batch.
void StreamStateTest::catalogue_and_failure_are_handed_over() {
    zavlo::audio::DeviceEnumeration devices;
    devices.devices.push_back({.index = 3, .name = "mic", .host_api = "ALSA"});
    StreamState state;
    // Gives the failure below a current command to answer; its number 1 has to match.
    state.engine_start_given(1);
    // The failure stands between two catalogues, so the result shows that neither kind of news
    // displaces the other within a batch.
    const StreamNews news = state.apply({
        {.kind = Kind::catalogue, .generation = 2, .devices = devices},
        {.kind = Kind::engine_failed, .command = 1, .text = "Device unavailable"},
        {.kind = Kind::catalogue, .generation = 3},
    });
    // Both catalogues are handed over, including the second, which lists no device; the first
    // keeps its single entry in front.
    QCOMPARE(news.catalogues.size(), std::size_t{2});
    QCOMPARE(news.catalogues[0].devices.size(), std::size_t{1});
    // A missing failure would become an empty string here and fail the comparison instead of
    // reading an empty optional.
    QCOMPARE(news.start_failure.value_or(""), std::string("Device unavailable"));
    // The window's device indices belong to the last catalogue reported.
    QCOMPARE(state.snapshot().generation, std::uint64_t{3});
    QCOMPARE(state.snapshot().engine, Engine::idle);
}

QTEST_GUILESS_MAIN(StreamStateTest)
#include "stream_state_test.moc"
