// The audio engine driven through the real main window and its run button, on real PortAudio
// streams of the virtual audio rig at 48000 Hz.
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <optional>

#include "audio/audio_engine.h"
#include "audio_rig.h"
#include "engine_signal_analysis.h"
#include "engine_window_driver.h"
#include "float_wav.h"
#include "jack_server_log.h"
#include "painted_colours.h"
#include "recording_prompter.h"
#include "ui/stream_captions.h"
#include "ui/voice_health_line.h"
#include "ui/window_captions.h"
#include "ui/window_parts.h"

using namespace zavlo;
using namespace zavlo::test;

namespace {

constexpr int RATE = 48000;
const QString MIC = QStringLiteral("zavlo_mic");
const QString MIC_QUAD = QStringLiteral("zavlo_mic_quad");
const QString MIC_MONO = QStringLiteral("zavlo_mic_mono");
const QString SPEAKER = QStringLiteral("zavlo_speaker");
const QString SPEAKER_MONO = QStringLiteral("zavlo_speaker_mono");
const QString DUPLEX = QStringLiteral("zavlo_duplex");

const QString IDLE_CAPTION = zavlo::RUN_CAPTION_IDLE;
const QString RUNNING_CAPTION = zavlo::RUN_CAPTION_RUNNING;
// The run button's face, left and right, as painted: red while the engine runs, the violet
// gradient once it has been stopped.
bool run_button_painted(const MainWindow& window, const QColor& left, const QColor& right) {
    const QImage face = zavlo::test::painted(zavlo::run_button(window));
    const int middle = face.height() / 2;
    // Samples the fifth column in from each edge: in a face 100 pixels wide, x = 4 and x = 95.
    return zavlo::test::near_colour(face.pixelColor(4, middle), left, 8) &&
           zavlo::test::near_colour(face.pixelColor(face.width() - 5, middle), right, 8);
}

// Every open stream shows as JACK ports of its own client, one per channel.
int ports_of_kind(const QStringList& ports, const QString& kind) {
    int count = 0;
    for (const QString& port : ports) count += port.contains(kind) ? 1 : 0;
    return count;
}

}  // namespace

class EngineRunTest : public QObject {
    Q_OBJECT

    AudioRig rig{{.rate = RATE}};

  private slots:
    // A failure here makes Qt Test skip the test functions, so none of them runs without a rig.
    void initTestCase() { QVERIFY2(rig.ok(), qPrintable(rig.error())); }

    void voice_reaches_output_only_as_difference();
    void refusals_open_nothing_data();
    void refusals_open_nothing();
    void input_change_while_running_leaves_one_preview();
    void closing_while_running_closes_every_stream();
    void closing_while_idle_asks_nothing();
    void preview_follows_input_list_and_meters_clamp();
    void mute_silences_the_voice_alone();
};

void EngineRunTest::voice_reaches_output_only_as_difference() {
    const VoiceSignal voice{.sample_rate = RATE};
    FloatAudio fed{.sample_rate = RATE, .channels = 2, .samples = {}};
    const auto mono = voice.samples(10 * RATE);
    for (const float v : mono) fed.samples.insert(fed.samples.end(), {v, v});
    const QString fed_path = rig.file(QStringLiteral("voice.wav"));
    QVERIFY(write_float_wav(fed_path, fed));

    auto window = open_main_window();
    QVERIFY(window);
    QVERIFY(choose_device(zavlo::input_list(*window), MIC));
    QVERIFY(choose_device(zavlo::output_list(*window), SPEAKER));
    QVERIFY(window->streams().previewing());

    QVERIFY(rig.start_feed({fed_path}));
    // The preview shows the fed voice before the engine starts, and queues none of it.
    QTRY_VERIFY_WITH_TIMEOUT(zavlo::input_meter(*window)->value() > 0, 20000);
    QCOMPARE(window->engine().audio_queue.size(), std::size_t(0));

    RecordingPrompter answerer(*window);
    click_run_button(*window);
    QVERIFY(answerer.boxes.empty());
    QVERIFY(window->streams().engine_on());
    QVERIFY(!window->streams().previewing());
    QVERIFY(!open_streams(*window).preview);
    QCOMPARE(zavlo::status_label(*window)->text(), zavlo::running_status(RATE));
    QCOMPARE(zavlo::run_caption(*window)->text(), RUNNING_CAPTION);
    QVERIFY(run_button_painted(*window, QColor("#DC2626"), QColor("#DC2626")));
    QTRY_VERIFY_WITH_TIMEOUT(zavlo::output_meter(*window)->value() > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(zavlo::input_meter(*window)->value() > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(window->engine().voice_on, 20000);

    // The microphone's port and both speaker ports, on one time line.
    const QString recorded_path = rig.file(QStringLiteral("mic_and_speaker.wav"));
    const int stalls_before = rig.server_stalls();
    QVERIFY2(rig.record_mic_and_speaker(recorded_path, 3.0), qPrintable(rig.error()));
    // The run's line under the status: its voice unbroken, as the recording checks below.
    const audio::VoiceHealthCounts health = window->engine().health.counts();
    // A stall of the JACK server stops every stream of the rig at once: the engine's callbacks
    // come late, which it counts, through no fault of the voice's. Said on a line of its own.
    const int stalls = rig.server_stalls() - stalls_before;
    const QString rig_stalls =
        stalls == 0 ? QString() : QLatin1Char('\n') + describe_jack_server_stalls(stalls);
    if (stalls > 0) qWarning().noquote() << describe_jack_server_stalls(stalls);
    QTRY_VERIFY_WITH_TIMEOUT(
        zavlo::voice_health_line(*window)->text().startsWith(QStringLiteral("本次运行 0:0")), 5000);
    QVERIFY(zavlo::voice_health_line(*window)->isVisible());

    click_run_button(*window);
    QVERIFY(zavlo::voice_health_line(*window)->isHidden());
    QVERIFY(answerer.boxes.empty());
    QVERIFY(!window->streams().engine_on());
    QVERIFY(!open_streams(*window).capture && !open_streams(*window).output);
    QVERIFY(window->streams().previewing());
    QVERIFY(open_streams(*window).preview);
    QCOMPARE(zavlo::status_label(*window)->text(), zavlo::STATUS_READY);
    QCOMPARE(zavlo::run_caption(*window)->text(), IDLE_CAPTION);
    QVERIFY(run_button_painted(*window, QColor("#7C3AED"), QColor("#C084FC")));
    QTRY_COMPARE_WITH_TIMEOUT(zavlo::output_meter(*window)->value(), 0, 5000);
    rig.stop_feed();

    const auto recorded = read_float_wav(recorded_path);
    QVERIFY(recorded);
    QCOMPARE(recorded->sample_rate, RATE);
    QCOMPARE(recorded->channels, 3);
    QVERIFY(recorded->frames() >= std::size_t(2.5 * RATE));
    const std::string fault =
        composed_output_fault(recorded->channel(1), recorded->channel(2), mono, RATE);
    // The microphone's port, recorded beside the speaker, tells a fault of the rig's from one of
    // the program's.
    const std::size_t feed_faults = frames_off_the_feed(recorded->channel(0), mono);
    // What the engine counted goes with a fault of the recording: a fault with nothing
    // counted is one the engine's callbacks never saw (the rig's feeder starved, say).
    QVERIFY2(
        fault.empty(),
        qPrintable(
            QString::fromStdString(fault) + QStringLiteral("; counted: ") +
            zavlo::voice_health_tooltip(health) +
            QStringLiteral("; frames of the microphone's port off the feed: %1").arg(feed_faults) +
            rig_stalls));
    QCOMPARE(feed_faults, std::size_t(0));
    QVERIFY2(health == audio::VoiceHealthCounts{},
             qPrintable(zavlo::voice_health_tooltip(health) + rig_stalls));
    QVERIFY(zavlo::voice_health_line(*window)->text().endsWith(QStringLiteral("中断 0 次")));
}

void EngineRunTest::refusals_open_nothing_data() {
    QTest::addColumn<QString>("input");  // empty: the placeholder row
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString choose = CHOOSE_BOTH_TEXT;
    const QString stereo = STEREO_OUTPUT_TEXT;
    QTest::newRow("no input") << QString() << SPEAKER << NOTICE_TITLE << choose;
    QTest::newRow("no output") << MIC << QString() << NOTICE_TITLE << choose;
    QTest::newRow("neither") << QString() << QString() << NOTICE_TITLE << choose;
    QTest::newRow("mono output") << MIC << SPEAKER_MONO << NOTICE_TITLE << stereo;
    // Both conditions for a refusal hold here; the missing choice is the one reported, not the
    // mono output.
    QTest::newRow("mono output, no input") << QString() << SPEAKER_MONO << NOTICE_TITLE << choose;
    QTest::newRow("same device both sides") << DUPLEX << DUPLEX << ECHO_TITLE << ECHO_TEXT;
}

void EngineRunTest::refusals_open_nothing() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, title);
    QFETCH(QString, text);

    auto window = open_main_window();
    QVERIFY(window);
    if (input.isEmpty()) {
        zavlo::input_list(*window)->setCurrentIndex(0);
        // Lets the change of input take effect before the preview state is read below.
        QVERIFY(settle(*window));
    } else
        QVERIFY(choose_device(zavlo::input_list(*window), input));
    if (output.isEmpty())
        zavlo::output_list(*window)->setCurrentIndex(0);
    else
        QVERIFY(choose_device(zavlo::output_list(*window), output));
    // The preview depends on the input alone, whatever the output row is.
    QCOMPARE(window->streams().previewing(), !input.isEmpty());
    // Waits for the preview's ports to appear; otherwise the empty list expected after the refusal
    // could mean that they had not shown up yet.
    if (!input.isEmpty()) QTRY_VERIFY_WITH_TIMEOUT(!rig.stream_ports().isEmpty(), 20000);

    const QString status_before = zavlo::status_label(*window)->text();
    RecordingPrompter answerer(*window);
    click_run_button(*window);
    // Checked before front(), which needs at least one entry; a second box would fail here too.
    QCOMPARE(answerer.boxes.size(), std::size_t(1));
    const auto& box = answerer.boxes.front();
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, text);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.parent, window.get());

    QVERIFY(!window->streams().engine_on());
    const auto open = open_streams(*window);
    QVERIFY(!open.capture && !open.output && !open.preview);
    // A refused start also ends the preview that was running, and does not bring it back.
    QVERIFY(!window->streams().previewing());
    QCOMPARE(zavlo::status_label(*window)->text(), status_before);
    QCOMPARE(zavlo::run_caption(*window)->text(), IDLE_CAPTION);
    QCOMPARE(rig.stream_ports(), QStringList{});
    // The meter changes on a timer tick, not with the click, so its fall to 0 is polled.
    QTRY_COMPARE_WITH_TIMEOUT(zavlo::input_meter(*window)->value(), 0, 5000);
    QCOMPARE(window->engine().mic_level.load(), 0);
}

// The two inputs differ in channel count, 1 and 4, so the ports left at the end tell which capture
// survived.
void EngineRunTest::input_change_while_running_leaves_one_preview() {
    auto window = open_main_window();
    QVERIFY(window);
    QVERIFY(choose_device(zavlo::input_list(*window), MIC_MONO));
    QVERIFY(choose_device(zavlo::output_list(*window), SPEAKER));
    RecordingPrompter answerer(*window);
    click_run_button(*window);
    QVERIFY(window->streams().engine_on());

    // A preview of the new choice runs next to the engine, which keeps its own input.
    QVERIFY(choose_device(zavlo::input_list(*window), MIC_QUAD));
    QVERIFY(window->streams().previewing());
    QVERIFY(window->streams().engine_on());

    click_run_button(*window);
    QVERIFY(answerer.boxes.empty());
    QVERIFY(!window->streams().engine_on());
    QVERIFY(window->streams().previewing());
    // Exactly one stream is left: a 4-channel capture (the quad input), nothing playing.
    const QStringList ports = rig.stream_ports();
    // With the next check this rules out any other stream: a leftover mono capture would make 5
    // ports, and a leftover stereo output 6, two of them not inputs.
    QCOMPARE(ports.size(), 4);
    QCOMPARE(ports_of_kind(ports, QStringLiteral(":in_")), 4);
}

void EngineRunTest::closing_while_running_closes_every_stream() {
    auto window = open_main_window();
    QVERIFY(window);
    QVERIFY(choose_device(zavlo::input_list(*window), MIC));
    QVERIFY(choose_device(zavlo::output_list(*window), SPEAKER));
    RecordingPrompter answerer(*window);
    click_run_button(*window);
    QVERIFY(window->streams().engine_on());
    QVERIFY(choose_device(zavlo::input_list(*window), MIC_QUAD));  // a preview next to the engine
    const QStringList ports = rig.stream_ports();
    QCOMPARE(ports_of_kind(ports, QStringLiteral(":in_")), 2 + 4);
    QCOMPARE(ports_of_kind(ports, QStringLiteral(":out_")), 2);

    // Closing cuts her voice: it asks first, and No leaves everything playing.
    answerer.replies = {false, true};
    QVERIFY(!window->close());
    QVERIFY(settle(*window));
    QCOMPARE(answerer.boxes.size(), std::size_t(1));
    QCOMPARE(answerer.boxes.front().title, zavlo::CLOSE_TITLE);
    QCOMPARE(answerer.boxes.front().text, zavlo::CLOSE_QUESTION);
    QCOMPARE(answerer.boxes.front().icon, QMessageBox::Question);
    QCOMPARE(answerer.boxes.front().parent, window.get());
    QVERIFY(window->isVisible());
    QVERIFY(window->streams().engine_on());
    QCOMPARE(ports_of_kind(rig.stream_ports(), QStringLiteral(":out_")), 2);

    QVERIFY(window->close());
    QVERIFY(settle(*window));
    QCOMPARE(answerer.boxes.size(), std::size_t(2));
    const auto open = open_streams(*window);
    QVERIFY(!open.capture && !open.output && !open.preview);
    QVERIFY(!window->streams().previewing());
    QCOMPARE(rig.stream_ports(), QStringList{});
}

// Idle, with only the preview open, a close asks nothing: nothing of hers is on the air.
void EngineRunTest::closing_while_idle_asks_nothing() {
    auto window = open_main_window();
    QVERIFY(window);
    RecordingPrompter answerer(*window);
    QVERIFY(choose_device(zavlo::input_list(*window), MIC));
    QVERIFY(choose_device(zavlo::output_list(*window), SPEAKER));
    // Started and stopped again: idle after a run.
    click_run_button(*window);
    QVERIFY(window->streams().engine_on());
    click_run_button(*window);
    QVERIFY(!window->streams().engine_on());
    QVERIFY(window->close());
    QVERIFY(settle(*window));
    QVERIFY(answerer.boxes.empty());
    QCOMPARE(rig.stream_ports(), QStringList{});
}

void EngineRunTest::preview_follows_input_list_and_meters_clamp() {
    auto window = open_main_window();
    QVERIFY(window);
    QVERIFY(choose_device(zavlo::input_list(*window), MIC_MONO));
    QVERIFY(window->streams().previewing());
    QCOMPARE(ports_of_kind(rig.stream_ports(), QStringLiteral(":in_")), 1);
    QVERIFY(choose_device(zavlo::input_list(*window), MIC));
    QVERIFY(window->streams().previewing());
    QCOMPARE(ports_of_kind(rig.stream_ports(), QStringLiteral(":in_")), 2);  // replaced, not added
    zavlo::input_list(*window)->setCurrentIndex(0);
    QVERIFY(settle(*window));
    QVERIFY(!window->streams().previewing());
    QVERIFY(!open_streams(*window).preview);
    // With no stream open, no audio callback can overwrite the levels stored below before the tick
    // reads them.
    QCOMPARE(rig.stream_ports(), QStringList{});

    // Idle, no preview: a tick shows the input level clamped to 100 and the output as 0, then
    // clears both levels, so the next tick shows 0.
    QSignalSpy ticks(zavlo::meter_timer(*window), &QTimer::timeout);
    // Ticks need the event loop, which does not run between these two stores, so one tick sees
    // both.
    window->engine().mic_level.store(250);
    window->engine().out_level.store(300);
    // Returns after the tick's directly connected slots have run, so the meters are already up to
    // date.
    QVERIFY(ticks.wait(5000));
    QCOMPARE(zavlo::input_meter(*window)->value(), 100);
    QCOMPARE(zavlo::output_meter(*window)->value(), 0);
    QCOMPARE(window->engine().mic_level.load(), 0);
    QCOMPARE(window->engine().out_level.load(), 0);
    QVERIFY(ticks.wait(5000));
    QCOMPARE(zavlo::input_meter(*window)->value(), 0);
}

QTEST_MAIN(EngineRunTest)
// The input card's mute, clicked while the engine plays a fed tone: the voice goes from L-R at
// once and the microphone's meter keeps moving, while L+R keeps the 1/3 Hz carrier and the left
// offset; Ctrl+M brings the voice back.
void EngineRunTest::mute_silences_the_voice_alone() {
    constexpr double TONE_HZ = 997.0, TONE_AMPLITUDE = 0.25;
    auto window = open_main_window();
    QVERIFY(window);
    QVERIFY(choose_device(zavlo::input_list(*window), MIC));
    QVERIFY(choose_device(zavlo::output_list(*window), SPEAKER));
    RecordingPrompter answerer(*window);
    QVERIFY(rig.start_feed({QStringLiteral("-n"), QStringLiteral("synth"), QStringLiteral("60"),
                            QStringLiteral("sine"), QString::number(TONE_HZ), QStringLiteral("vol"),
                            QString::number(TONE_AMPLITUDE)}));
    click_run_button(*window);
    QVERIFY(window->streams().engine_on());
    QTRY_VERIFY_WITH_TIMEOUT(window->engine().voice_on, 20000);

    // What a recording of the speaker holds after its first quarter second (blocks the output
    // had queued before the click): the voice's tone in L-R, and L+R's carrier fit.
    struct Heard {
        double voice = 0.0;
        SineFit sum;
    };
    const auto hear = [&](const QString& name) -> std::optional<Heard> {
        const QString path = rig.file(name);
        if (!rig.record(path, 2.0)) return std::nullopt;
        const auto recorded = read_float_wav(path);
        if (!recorded || recorded->frames() < std::size_t(1.5 * RATE)) return std::nullopt;
        const auto skip = std::ptrdiff_t(RATE / 4);
        std::vector<float> left = recorded->channel(0);
        std::vector<float> right = recorded->channel(1);
        left.erase(left.begin(), left.begin() + skip);
        right.erase(right.begin(), right.begin() + skip);
        std::vector<float> sum(left.size());
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] = left[i] + right[i];
        return Heard{tone_amplitude(voice_of(left, right), RATE, TONE_HZ),
                     fit_sine(sum, RATE, 1.0 / 3.0)};
    };
    const auto before = hear(QStringLiteral("unmuted.wav"));
    QVERIFY(before);
    // The tone is plainly there before the mute: at least half its size.
    QVERIFY2(before->voice > TONE_AMPLITUDE / 2, qPrintable(QString::number(before->voice)));

    QToolButton* mute = zavlo::mute_button(*window);
    QVERIFY(mute->toolTip().contains(QStringLiteral("Ctrl+M")));
    QVERIFY(zavlo::muted_note(*window)->isHidden());
    QTest::mouseClick(mute, Qt::LeftButton);
    QVERIFY(mute->isChecked());
    QVERIFY(!zavlo::muted_note(*window)->isHidden());
    QCOMPARE(zavlo::muted_note(*window)->text(), zavlo::MUTED_NOTE);
    const auto muted = hear(QStringLiteral("muted.wav"));
    QVERIFY(muted);
    QVERIFY2(muted->voice < TONE_AMPLITUDE / 1000.0, qPrintable(QString::number(muted->voice)));
    // L+R = 2 x 0.82 x carrier + 0.18: the carrier of 0.5 and the left offset play on.
    QVERIFY2(std::abs(muted->sum.amplitude - 0.82) < 0.02,
             qPrintable(QString::number(muted->sum.amplitude)));
    QVERIFY2(std::abs(muted->sum.offset - 0.18) < 0.02,
             qPrintable(QString::number(muted->sum.offset)));
    // The microphone is still heard by the meter.
    QTRY_VERIFY_WITH_TIMEOUT(zavlo::input_meter(*window)->value() > 0, 20000);
    QVERIFY(window->streams().engine_on());

    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    QVERIFY(!mute->isChecked());
    QVERIFY(zavlo::muted_note(*window)->isHidden());
    const auto after = hear(QStringLiteral("unmuted_again.wav"));
    QVERIFY(after);
    QVERIFY2(after->voice > TONE_AMPLITUDE / 2, qPrintable(QString::number(after->voice)));
    click_run_button(*window);
    rig.stop_feed();
    QVERIFY(answerer.boxes.empty());
}

#include "engine_run_test.moc"
