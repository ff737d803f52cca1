// The Windows build's engine under Wine, on WASAPI devices of the virtual audio rig: started by a
// click in the real window, it plays the composed signal, and it tells a lost device and heals
// when it returns. Wine's WASAPI streams report no error when the rig's server goes: their
// callbacks stop, so the streams' stall rule is what notices.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include "audio/audio_engine.h"
#include "engine_signal_analysis.h"
#include "engine_window_driver.h"
#include "float_wav.h"
#include "jack_server_log.h"
#include "recording_prompter.h"
#include "rig_requests.h"
#include "ui/stream_captions.h"
#include "ui/window_parts.h"

using namespace zavlo;
using namespace zavlo::test;

namespace {

// Wine's WASAPI gives the rig's devices 44100 Hz as their mix rate, which the engine runs at;
// the rig runs at it too (run_under_wine.sh --rate), so that nothing on the way resamples.
constexpr int RATE = 44100;
constexpr int SAFETY_MS = 60000;
// Wine names the ALSA devices it was given (tools/windows/wine_rig.sh) this way.
const QString MIC = QStringLiteral("In: wine_mic");
const QString SPEAKER = QStringLiteral("Out: wine_speaker");
const QString RUNNING_STATUS = zavlo::running_status(44100);

bool tells_engine_loss(const QString& status) {
    return status.startsWith(QStringLiteral("⚠️ 设备已断开 · ")) &&
           (status.contains(MIC) || status.contains(SPEAKER));
}

// What the window told in place of running: the first message box's text, if any.
QString first_box_text(const RecordingPrompter& answerer) {
    return answerer.boxes.empty() ? QString() : answerer.boxes.front().text;
}

std::unique_ptr<MainWindow> window_on_rig() {
    auto window = open_main_window();
    if (!window || !choose_device(zavlo::input_list(*window), MIC) ||
        !choose_device(zavlo::output_list(*window), SPEAKER))
        return nullptr;
    return window;
}

}  // namespace

class WineEngineTest : public QObject {
    Q_OBJECT

    RigRequests rig;

  private slots:
    void initTestCase() { QVERIFY2(rig.ok(), qPrintable(rig.error())); }
    void voice_reaches_output_only_as_difference();
    void outage_is_told_and_healed();
};

void WineEngineTest::voice_reaches_output_only_as_difference() {
    const VoiceSignal voice{.sample_rate = RATE};
    FloatAudio fed{.sample_rate = RATE, .channels = 2, .samples = {}};
    const auto mono = voice.samples(10 * RATE);
    for (const float v : mono) fed.samples.insert(fed.samples.end(), {v, v});
    QVERIFY(write_float_wav(rig.file(QStringLiteral("voice.wav")), fed));

    auto window = window_on_rig();
    QVERIFY(window);
    QVERIFY(window->streams().previewing());
    QVERIFY2(rig.start_feed(QStringLiteral("voice.wav")), qPrintable(rig.error()));
    QTRY_VERIFY_WITH_TIMEOUT(zavlo::input_meter(*window)->value() > 0, SAFETY_MS);

    RecordingPrompter answerer(*window);
    click_run_button(*window);
    QVERIFY2(answerer.boxes.empty(), qUtf8Printable(first_box_text(answerer)));
    QVERIFY(window->streams().engine_on());
    QCOMPARE(zavlo::status_label(*window)->text(), RUNNING_STATUS);
    QTRY_VERIFY_WITH_TIMEOUT(zavlo::output_meter(*window)->value() > 0, SAFETY_MS);
    QTRY_VERIFY_WITH_TIMEOUT(window->engine().voice_on, SAFETY_MS);

    const int stalls_before = rig.server_stalls();
    QVERIFY2(rig.record(QStringLiteral("speaker.wav"), 3.0), qPrintable(rig.error()));
    // A stall of the JACK server stops every stream of the rig at once, through no fault of the
    // voice's: said on a line of its own.
    const int stalls = rig.server_stalls() - stalls_before;
    if (stalls > 0) qWarning().noquote() << describe_jack_server_stalls(stalls);
    click_run_button(*window);
    QVERIFY(!window->streams().engine_on());
    QCOMPARE(zavlo::status_label(*window)->text(), zavlo::STATUS_READY);
    QVERIFY(rig.stop_feed());

    const auto recorded = read_float_wav(rig.file(QStringLiteral("speaker.wav")));
    QVERIFY(recorded);
    QCOMPARE(recorded->sample_rate, RATE);
    QCOMPARE(recorded->channels, 2);
    // The output meter moves as soon as PortAudio's callback has filled the shared buffer;
    // Wine's mixer hands that to the rig tens of milliseconds later, so a recording started at
    // once may open with silence. The composed signal is judged from its first sound on, which
    // must come early; a gap later on still fails.
    auto left = recorded->channel(0);
    auto right = recorded->channel(1);
    std::size_t onset = 0;
    while (onset < left.size() && left[onset] == 0.0f && right[onset] == 0.0f) ++onset;
    QVERIFY2(onset < std::size_t(RATE / 4), qPrintable(QString::number(onset)));
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(onset));
    right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(onset));
    QVERIFY(left.size() >= std::size_t(2.5 * RATE));
    const std::string fault = composed_output_fault(left, right, mono, RATE);
    QVERIFY2(fault.empty(),
             qPrintable(stalls == 0 ? QString::fromStdString(fault)
                                    : QString::fromStdString(fault) + QLatin1Char('\n') +
                                          describe_jack_server_stalls(stalls)));
}

void WineEngineTest::outage_is_told_and_healed() {
    auto window = window_on_rig();
    QVERIFY(window);
    RecordingPrompter answerer(*window);
    click_run_button(*window);
    QVERIFY2(answerer.boxes.empty(), qUtf8Printable(first_box_text(answerer)));
    QVERIFY(window->streams().engine_on());
    QTRY_VERIFY_WITH_TIMEOUT(zavlo::output_meter(*window)->value() > 0, SAFETY_MS);

    QElapsedTimer since_loss;
    since_loss.start();
    QVERIFY2(rig.stop(), qPrintable(rig.error()));
    QTRY_VERIFY2_WITH_TIMEOUT(tells_engine_loss(zavlo::status_label(*window)->text()),
                              qPrintable(zavlo::status_label(*window)->text()), SAFETY_MS);
    qInfo() << "the loss was told" << since_loss.elapsed() << "ms after the server's stop began";
    QCOMPARE(zavlo::input_meter(*window)->value(), 0);
    QCOMPARE(zavlo::output_meter(*window)->value(), 0);
    QVERIFY(window->streams().engine_on());

    QVERIFY2(rig.restart(), qPrintable(rig.error()));
    QElapsedTimer since_return;
    since_return.start();
    // Under Wine a device search that finds the server back takes 4 to 5 s (each PortAudio
    // start probes every device through the ALSA bridge into the rig's server), and opening the
    // streams 2 s more: a return whose first search still missed a device comes after 11 s.
    QVERIFY2(rig.start_recording(QStringLiteral("return.wav"), 20.0), qPrintable(rig.error()));
    QTRY_COMPARE_WITH_TIMEOUT(zavlo::status_label(*window)->text(), RUNNING_STATUS, SAFETY_MS);
    const qint64 healed_ms = since_return.elapsed();
    qInfo() << "running again" << healed_ms << "ms after the server was back";
    QVERIFY2(rig.finish_recording(), qPrintable(rig.error()));
    const auto recorded = read_float_wav(rig.file(QStringLiteral("return.wav")));
    QVERIFY(recorded);
    // A return that comes too late for the recording is told apart from one that stays silent.
    const std::string fault = return_fault(recorded->channel(0), recorded->channel(1), RATE);
    QVERIFY2(fault.empty(),
             qPrintable(QStringLiteral("%1, running again %2 ms after the server was back")
                            .arg(QString::fromStdString(fault))
                            .arg(healed_ms)));
    QVERIFY(answerer.boxes.empty());

    click_run_button(*window);
    QVERIFY(!window->streams().engine_on());
    QCOMPARE(zavlo::status_label(*window)->text(), zavlo::STATUS_READY);
}

QTEST_MAIN(WineEngineTest)
#include "wine_engine_test.moc"
