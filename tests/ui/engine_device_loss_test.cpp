// Devices that vanish and return while the window streams: the rig's JACK server stops under the
// open streams and starts again under the same names. The window tells, waits and heals; a stop,
// a logout or a close while it waits ends everything for good. Devices that come and go while
// the window is idle appear when a list opens, and a start never plays blocks left in the queue.
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "audio/audio_engine.h"
#include "audio_rig.h"
#include "engine_signal_analysis.h"
#include "engine_window_driver.h"
#include "float_wav.h"
#include "painted_colours.h"
#include "recording_prompter.h"
#include "ui/device_entry.h"
#include "ui/device_preferences.h"
#include "ui/device_rows.h"
#include "ui/stream_captions.h"
#include "ui/voice_health_line.h"
#include "ui/window_captions.h"
#include "ui/window_parts.h"

using namespace zavlo;
using namespace zavlo::test;

namespace {

constexpr int RATE = 48000;
constexpr int SAFETY_MS = 60000;
const QString MIC = QStringLiteral("zavlo_mic");
const QString SPEAKER = QStringLiteral("zavlo_speaker");
const QString PLUGGED = QStringLiteral("zavlo_usb");
const QString RUNNING_STATUS = zavlo::running_status(48000);
const QString RUNNING_CAPTION = zavlo::RUN_CAPTION_RUNNING;
const QString IDLE_CAPTION = zavlo::RUN_CAPTION_IDLE;

// The amber of the login window's outage notice: a warning a host sees at a glance.
const QString WARNING_COLOUR = QStringLiteral("#F59E0B");

bool looks_like_warning(const QLabel* status) {
    return zavlo::test::near_colour(zavlo::test::ink(status), QColor(WARNING_COLOUR), 24);
}

QString waiting_status(const QString& names) {
    return zavlo::waiting_status({names.toStdString(), {}});
}

// The status of an engine that lost the rig: it names the missing device(s).
bool tells_engine_loss(const QString& status) {
    return status.startsWith(QStringLiteral("⚠️ 设备已断开 · ")) &&
           (status.contains(MIC) || status.contains(SPEAKER));
}

int count_named(const QComboBox* list, const QString& name) {
    return static_cast<int>(zavlo::rows_named(list, name).size());
}

// Opens a device list as the user does and waits for the devices found meanwhile.
bool open_list(MainWindow& window, QComboBox* list) {
    list->showPopup();
    const bool settled = settle(window);
    list->hidePopup();
    return settled;
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

std::size_t first_sound(const std::vector<float>& left, const std::vector<float>& right) {
    for (std::size_t n = 0; n < left.size(); ++n) {
        if (std::abs(left[n]) > 1e-3f || std::abs(right[n]) > 1e-3f) return n;
    }
    return left.size();
}

// A shown window with the rig's microphone (previewed) and speaker chosen.
std::unique_ptr<MainWindow> window_on_rig() {
    auto window = open_main_window();
    if (!window || !choose_device(zavlo::input_list(*window), MIC) ||
        !choose_device(zavlo::output_list(*window), SPEAKER))
        return nullptr;
    return window;
}

}  // namespace

class EngineDeviceLossTest : public QObject {
    Q_OBJECT

    AudioRig rig{{.rate = RATE}};

  private slots:
    void initTestCase() { QVERIFY2(rig.ok(), qPrintable(rig.error())); }

    void engine_outages_are_told_and_healed();
    void preview_outage_is_told_and_healed();
    void a_stall_is_no_loss();
    void an_open_list_is_not_rebuilt_under_the_pointer();
    void waiting_ends_for_good_data();
    void waiting_ends_for_good();
    void devices_that_came_and_went_show_when_a_list_opens();
    void start_never_plays_blocks_left_in_the_queue();
};

void EngineDeviceLossTest::engine_outages_are_told_and_healed() {
    const int outages = std::max(1, qEnvironmentVariableIntValue("ZAVLO_OUTAGES"));
    auto window = window_on_rig();
    QVERIFY(window);
    RecordingPrompter answerer(*window);
    click_run_button(*window);
    QVERIFY(window->streams().engine_on());

    for (int outage = 1; outage <= outages; ++outage) {
        const QString round = QStringLiteral("outage %1").arg(outage);
        QTRY_VERIFY_WITH_TIMEOUT(zavlo::output_meter(*window)->value() > 0, SAFETY_MS);
        // Lost while the voice plays: what the voice misses from here on is the outage's.
        QTRY_VERIFY_WITH_TIMEOUT(window->engine().voice_on, SAFETY_MS);
        const std::uint64_t breaks_before = window->engine().health.counts().breaks();
        QVERIFY2(rig.stop(), qPrintable(rig.error()));
        QTRY_VERIFY2_WITH_TIMEOUT(tells_engine_loss(zavlo::status_label(*window)->text()),
                                  qPrintable(round + ": " + zavlo::status_label(*window)->text()),
                                  SAFETY_MS);
        QVERIFY(looks_like_warning(zavlo::status_label(*window)));
        // Both meters fall to 0 with the news, rather than freezing on the last block.
        QCOMPARE(zavlo::input_meter(*window)->value(), 0);
        QCOMPARE(zavlo::output_meter(*window)->value(), 0);
        // The button keeps its running look: one click still stops everything.
        QVERIFY(window->streams().engine_on());
        QCOMPARE(zavlo::run_caption(*window)->text(), RUNNING_CAPTION);

        QVERIFY2(rig.restart(), qPrintable(rig.error()));
        const QString recording = rig.file(QStringLiteral("return%1.wav").arg(outage));
        QVERIFY(rig.start_recording(recording, 10.0));
        QTRY_COMPARE_WITH_TIMEOUT(zavlo::status_label(*window)->text(), RUNNING_STATUS, SAFETY_MS);
        QVERIFY(rig.finish_recording());
        QVERIFY(!looks_like_warning(zavlo::status_label(*window)));
        const auto recorded = read_float_wav(recording);
        QVERIFY(recorded);
        const std::string fault = return_fault(recorded->channel(0), recorded->channel(1), RATE);
        QVERIFY2(fault.empty(), fault.c_str());
        // Counted as outages, never as breaks, once the voice plays again.
        QTRY_VERIFY_WITH_TIMEOUT(window->engine().voice_on, SAFETY_MS);
        const audio::VoiceHealthCounts health = window->engine().health.counts();
        QVERIFY2(health.breaks() == breaks_before && health.outages == std::uint64_t(outage),
                 qPrintable(round + ": " + zavlo::voice_health_tooltip(health)));
        if (QTest::currentTestFailed()) qWarning() << round;
    }
    QVERIFY(answerer.boxes.empty());  // nothing pops up during a live stream

    click_run_button(*window);
    QVERIFY(!window->streams().engine_on());
    QCOMPARE(zavlo::status_label(*window)->text(), zavlo::STATUS_READY);
}

void EngineDeviceLossTest::preview_outage_is_told_and_healed() {
    auto window = open_main_window();
    QVERIFY(window);
    QVERIFY(choose_device(zavlo::input_list(*window), MIC));
    QVERIFY(window->streams().previewing());
    const QString idle_status = zavlo::status_label(*window)->text();

    QVERIFY2(rig.stop(), qPrintable(rig.error()));
    QTRY_COMPARE_WITH_TIMEOUT(zavlo::status_label(*window)->text(), waiting_status(MIC), SAFETY_MS);
    QVERIFY(looks_like_warning(zavlo::status_label(*window)));
    QVERIFY(!window->streams().previewing());
    QCOMPARE(zavlo::input_meter(*window)->value(), 0);

    QVERIFY2(rig.restart(), qPrintable(rig.error()));
    QTRY_VERIFY_WITH_TIMEOUT(window->streams().previewing(), SAFETY_MS);
    QCOMPARE(zavlo::status_label(*window)->text(), idle_status);
    QVERIFY(!looks_like_warning(zavlo::status_label(*window)));
    QVERIFY(rig.start_feed({QStringLiteral("-n"), QStringLiteral("synth"), QStringLiteral("60"),
                            QStringLiteral("sine"), QStringLiteral("440")}));
    QTRY_VERIFY_WITH_TIMEOUT(zavlo::input_meter(*window)->value() > 0, SAFETY_MS);
    rig.stop_feed();
}

// The server stopped for 0.8 s and continued, as a machine that starves its audio threads for a
// moment: the streams resume, nothing is closed, searched or told, and the voice goes on.
void EngineDeviceLossTest::a_stall_is_no_loss() {
    constexpr double TONE_HZ = 997.0, TONE_AMPLITUDE = 0.25;
    auto window = window_on_rig();
    QVERIFY(window);
    RecordingPrompter answerer(*window);
    QVERIFY(rig.start_feed({QStringLiteral("-n"), QStringLiteral("synth"), QStringLiteral("60"),
                            QStringLiteral("sine"), QString::number(TONE_HZ), QStringLiteral("vol"),
                            QString::number(TONE_AMPLITUDE)}));
    click_run_button(*window);
    QVERIFY(window->streams().engine_on());
    QTRY_VERIFY_WITH_TIMEOUT(zavlo::output_meter(*window)->value() > 0, SAFETY_MS);
    // Stalled once the voice plays: the stall breaks it.
    QTRY_VERIFY_WITH_TIMEOUT(window->engine().voice_on, SAFETY_MS);
    QCOMPARE(window->engine().health.counts().breaks(), 0u);
    const std::uint64_t searches = window->stream_life().searches();

    const QString recording = rig.file(QStringLiteral("stall.wav"));
    const double seconds = 8.0;
    QVERIFY(rig.start_recording(recording, seconds));
    QVERIFY2(rig.stall(0.8), qPrintable(rig.error()));
    QVERIFY(rig.finish_recording());
    QVERIFY(settle(*window));

    // A loss would have closed the streams and started PortAudio anew to look for the devices.
    QCOMPARE(window->stream_life().searches(), searches);
    QCOMPARE(window->stream_life().state(), audio::StreamLife::State::running);
    QCOMPARE(zavlo::status_label(*window)->text(), RUNNING_STATUS);
    QVERIFY(!looks_like_warning(zavlo::status_label(*window)));
    const auto recorded = read_float_wav(recording);
    QVERIFY(recorded);
    const auto voice = voice_of(recorded->channel(0), recorded->channel(1));
    const auto breaks = voice_breaks(voice, RATE, TONE_HZ, TONE_AMPLITUDE);
    qInfo() << "breaks in the voice around the stall:" << breaks.size();
    // The voice goes on: the last two seconds hold it. (A block the engine drops afterwards to
    // give back the queue's surplus is its own matter, counted by the soak bench: only holes
    // count here.)
    QVERIFY(voice.size() > 4 * RATE);
    int with_voice = 0, windows = 0;
    for (std::size_t at = voice.size() - 2 * RATE; at + 256 <= voice.size(); at += 256, ++windows) {
        const std::vector<float> part(voice.begin() + std::ptrdiff_t(at),
                                      voice.begin() + std::ptrdiff_t(at + 256));
        with_voice += fit_sine(part, RATE, TONE_HZ).amplitude > 0.5 * TONE_AMPLITUDE ? 1 : 0;
    }
    QVERIFY2(with_voice * 10 >= windows * 9,
             qPrintable(QStringLiteral("voice in %1 of %2 windows").arg(with_voice).arg(windows)));
    // The streams' callbacks came a stall late: the host sees a break counted, in amber, and no
    // outage.
    const audio::VoiceHealthCounts health = window->engine().health.counts();
    QVERIFY2(health.input_stalls >= 1 && health.output_stalls >= 1 && health.outages == 0,
             qPrintable(zavlo::voice_health_tooltip(health)));
    QTRY_VERIFY_WITH_TIMEOUT(
        !zavlo::voice_health_line(*window)->text().endsWith(QStringLiteral("中断 0 次")),
        SAFETY_MS);
    QVERIFY(looks_like_warning(zavlo::voice_health_line(*window)));
    click_run_button(*window);
    QVERIFY(zavlo::voice_health_line(*window)->isHidden());

    // The next run counts afresh: nothing counts before its voice opens, so right after the
    // start the line is back at 0 and quiet.
    click_run_button(*window);
    QVERIFY(window->streams().engine_on());
    const audio::VoiceHealthCounts afresh = window->engine().health.counts();
    QVERIFY2(afresh == audio::VoiceHealthCounts{}, qPrintable(zavlo::voice_health_tooltip(afresh)));
    QVERIFY(zavlo::voice_health_line(*window)->isVisible());
    QVERIFY2(
        zavlo::voice_health_line(*window)->text().startsWith(QStringLiteral("本次运行 0:00:0")) &&
            zavlo::voice_health_line(*window)->text().endsWith(QStringLiteral("中断 0 次")),
        qPrintable(zavlo::voice_health_line(*window)->text()));
    QVERIFY(!looks_like_warning(zavlo::voice_health_line(*window)));
    click_run_button(*window);
    rig.stop_feed();
}

// While the engine waits, the searches refill the lists; a list whose popup shows is refilled
// only once it closes, never under the pointer.
void EngineDeviceLossTest::an_open_list_is_not_rebuilt_under_the_pointer() {
    auto window = window_on_rig();
    QVERIFY(window);
    RecordingPrompter answerer(*window);
    click_run_button(*window);
    QVERIFY(window->streams().engine_on());
    QVERIFY2(rig.stop(), qPrintable(rig.error()));
    // The first search finds nothing: the chosen devices stay, marked as not connected.
    QTRY_COMPARE_WITH_TIMEOUT(zavlo::input_list(*window)->currentText(),
                              QString::fromUtf8(zavlo::MIC_ROW_PREFIX) + MIC +
                                  QString::fromUtf8(zavlo::NOT_CONNECTED_MARK),
                              SAFETY_MS);

    zavlo::input_list(*window)->showPopup();
    const int rows_while_open = zavlo::input_list(*window)->count();
    QVERIFY2(rig.restart(), qPrintable(rig.error()));
    QTRY_COMPARE_WITH_TIMEOUT(zavlo::status_label(*window)->text(), RUNNING_STATUS, SAFETY_MS);
    QCOMPARE(zavlo::input_list(*window)->count(), rows_while_open);
    QCOMPARE(zavlo::input_list(*window)->currentText(),
             QString::fromUtf8(zavlo::MIC_ROW_PREFIX) + MIC +
                 QString::fromUtf8(zavlo::NOT_CONNECTED_MARK));
    QCOMPARE(zavlo::output_list(*window)->currentText(),
             QStringLiteral("🔈 zavlo_speaker"));  // closed: refilled

    zavlo::input_list(*window)->hidePopup();
    QCOMPARE(zavlo::input_list(*window)->currentText(), QStringLiteral("🎤 zavlo_mic"));
    QVERIFY(current_entry(zavlo::input_list(*window))->id >= 0);
    click_run_button(*window);
    QVERIFY(answerer.boxes.empty());
}

void EngineDeviceLossTest::waiting_ends_for_good_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("stop pressed") << QStringLiteral("stop");
    QTest::newRow("window closed") << QStringLiteral("close");
    // A confirmed logout ends the pass, and the pass's end destroys the window.
    QTest::newRow("logout") << QStringLiteral("logout");
}

void EngineDeviceLossTest::waiting_ends_for_good() {
    QFETCH(QString, action);
    auto window = window_on_rig();
    QVERIFY(window);
    RecordingPrompter answerer(*window);
    click_run_button(*window);
    QVERIFY(window->streams().engine_on());
    QVERIFY2(rig.stop(), qPrintable(rig.error()));
    QTRY_VERIFY_WITH_TIMEOUT(tells_engine_loss(zavlo::status_label(*window)->text()), SAFETY_MS);

    QElapsedTimer held;
    held.start();
    if (action == QLatin1String("stop")) {
        click_run_button(*window);
        QVERIFY(!window->streams().engine_on());
        QCOMPARE(zavlo::run_caption(*window)->text(), IDLE_CAPTION);
    } else if (action == QLatin1String("close")) {
        // Waiting for a device is running as far as her stream knows: closing asks first.
        answerer.replies = {true};
        QVERIFY(window->close());
        QCOMPARE(answerer.boxes.size(), std::size_t(1));
        QCOMPARE(answerer.boxes.front().text, zavlo::CLOSE_QUESTION);
        answerer.boxes.clear();
    } else {
        window.reset();
    }
    qInfo() << action << "while waiting held the GUI thread for" << held.elapsed() << "ms";

    QVERIFY2(rig.restart(), qPrintable(rig.error()));
    if (action == QLatin1String("stop")) {
        // The stop path previews the input again, which waits for the device as well: once it
        // is back, a search has run since the return, and it reopened the preview alone.
        QTRY_VERIFY_WITH_TIMEOUT(window->streams().previewing(), SAFETY_MS);
        QVERIFY(!window->streams().engine_on());
        const auto open = open_streams(*window);
        QVERIFY(open.preview && !open.capture && !open.output);
        for (const QString& port : rig.stream_ports())
            QVERIFY2(!port.contains(QLatin1String(":out_")), qPrintable(port));
    } else {
        if (window) {
            QVERIFY(settle(*window));
            const auto open = open_streams(*window);
            QVERIFY(!open.preview && !open.capture && !open.output);
        }
        QCOMPARE(rig.stream_ports(), QStringList{});
    }
    QVERIFY(answerer.boxes.empty());
}

void EngineDeviceLossTest::devices_that_came_and_went_show_when_a_list_opens() {
    auto window = window_on_rig();
    QVERIFY(window);
    const QByteArray config = file_bytes(get_config_path());

    // Plugged in while the window is open: listed in both lists once one opens. The scan closes
    // the preview, and the window says so until the preview delivers again.
    QVERIFY(rig.plug(PLUGGED));
    QVERIFY(window->streams().previewing());
    zavlo::input_list(*window)->showPopup();
    QVERIFY(!window->streams().previewing());
    QVERIFY(settle(*window));
    QVERIFY(window->streams().previewing());
    QVERIFY(open_streams(*window).preview);
    zavlo::input_list(*window)->hidePopup();
    QCOMPARE(count_named(zavlo::input_list(*window), PLUGGED), 1);
    QCOMPARE(count_named(zavlo::output_list(*window), PLUGGED), 1);
    QCOMPARE(current_entry(zavlo::input_list(*window))->name, MIC);
    QCOMPARE(current_entry(zavlo::output_list(*window))->name, SPEAKER);
    QVERIFY(window->streams().previewing());  // reopened on its device after the fresh start
    QCOMPARE(file_bytes(get_config_path()), config);

    // Pulled out, the chosen output among them: it stays the choice, marked as not connected.
    QVERIFY(rig.unplug(PLUGGED));
    QVERIFY(rig.unplug(SPEAKER));
    QVERIFY(open_list(*window, zavlo::output_list(*window)));
    QCOMPARE(count_named(zavlo::input_list(*window), PLUGGED), 0);
    QCOMPARE(count_named(zavlo::output_list(*window), PLUGGED), 0);
    QCOMPARE(current_entry(zavlo::output_list(*window))->name, SPEAKER);
    QCOMPARE(current_entry(zavlo::output_list(*window))->id, -1);
    QCOMPARE(zavlo::output_list(*window)->currentText(),
             QString::fromUtf8(zavlo::OUT_ROW_PREFIX) + SPEAKER +
                 QString::fromUtf8(zavlo::NOT_CONNECTED_MARK));
    QCOMPARE(current_entry(zavlo::input_list(*window))->name, MIC);
    QVERIFY(window->streams().previewing());
    QCOMPARE(file_bytes(get_config_path()), config);

    // Back again: the listed device is the choice once more, with no mark.
    QVERIFY(rig.plug(SPEAKER));
    QVERIFY(open_list(*window, zavlo::input_list(*window)));
    QCOMPARE(current_entry(zavlo::output_list(*window))->name, SPEAKER);
    QVERIFY(current_entry(zavlo::output_list(*window))->id >= 0);
    QCOMPARE(zavlo::output_list(*window)->currentText(), QStringLiteral("🔈 zavlo_speaker"));
    QCOMPARE(file_bytes(get_config_path()), config);
}

void EngineDeviceLossTest::start_never_plays_blocks_left_in_the_queue() {
    auto window = window_on_rig();
    QVERIFY(window);
    // Blocks of a last run, loud enough to show in L-R (0.18 - 1.64 x 0.5 = -0.64); nothing is
    // fed into the microphone, so a run that empties the queue first plays L-R = 0.18 only.
    const std::vector<float> stale(1024, 0.5f);
    for (int block = 0; block < 3; ++block)
        window->engine().audio_queue.push(stale.data(), stale.size());

    const QString recording = rig.file(QStringLiteral("start.wav"));
    QVERIFY(rig.start_recording(recording, 2.0));
    RecordingPrompter answerer(*window);
    click_run_button(*window);
    QVERIFY(window->streams().engine_on());
    QVERIFY(rig.finish_recording());
    click_run_button(*window);

    const auto recorded = read_float_wav(recording);
    QVERIFY(recorded);
    const auto left = recorded->channel(0);
    const auto right = recorded->channel(1);
    const std::size_t onset = first_sound(left, right);
    QVERIFY2(onset + RATE / 2 <= left.size(), "the run played nothing while recorded");
    for (std::size_t n = onset; n < left.size(); ++n) {
        QVERIFY2(left[n] - right[n] > 0.17f,
                 qPrintable(QStringLiteral("L-R %1 at %2").arg(left[n] - right[n]).arg(n)));
    }
}

QTEST_MAIN(EngineDeviceLossTest)
#include "engine_device_loss_test.moc"
