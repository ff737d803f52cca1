// The sample-rate rule on rigs whose devices default to other rates than 48000: one rig per case,
// each with a fresh main window (and so a fresh PortAudio enumeration).
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "audio/audio_engine.h"
#include "audio/audio_stream.h"
#include "audio_rig.h"
#include "engine_window_driver.h"
#include "recording_prompter.h"
#include "ui/device_entry.h"
#include "ui/stream_captions.h"
#include "ui/window_captions.h"
#include "ui/window_parts.h"

using namespace zavlo;
using namespace zavlo::test;

namespace {
const QString MIC = QStringLiteral("zavlo_mic");
const QString SPEAKER = QStringLiteral("zavlo_speaker");
}  // namespace

class EngineRatesTest : public QObject {
    Q_OBJECT

  private slots:
    // Both defaults at 96000: the rule asks for 48000, which a 96000 Hz server cannot give.
    void failed_open_reports_and_retries();
    // Both defaults at 44100: both streams, the preview and the status run at 44100.
    void runs_at_lower_default_rate();
};

void EngineRatesTest::failed_open_reports_and_retries() {
    AudioRig rig({.rate = 96000});
    QVERIFY2(rig.ok(), qPrintable(rig.error()));
    auto window = open_main_window();
    QVERIFY(window);
    QVERIFY(choose_device(zavlo::input_list(*window), MIC));
    QVERIFY(choose_device(zavlo::output_list(*window), SPEAKER));
    QCOMPARE(current_entry(zavlo::input_list(*window))->sr, 96000.0);
    QCOMPARE(current_entry(zavlo::output_list(*window))->sr, 96000.0);
    // The preview asks for 48000 as well and fails without a word; the meter's first tick
    // then shows 0 (before it, the bar is still in its reset state).
    QVERIFY(!window->streams().previewing());
    QTRY_COMPARE_WITH_TIMEOUT(zavlo::input_meter(*window)->value(), 0, 5000);

    const QString caption = zavlo::run_caption(*window)->text();
    const QString sheet = zavlo::run_button(*window)->styleSheet();
    const QString status = zavlo::status_label(*window)->text();
    RecordingPrompter answerer(*window);
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        click_run_button(*window);
        QCOMPARE(answerer.boxes.size(), attempt);
        const auto& box = answerer.boxes.back();
        QCOMPARE(box.title, zavlo::START_FAILED_TITLE);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.parent, window.get());
        QVERIFY2(box.text.startsWith(zavlo::START_FAILED_PREFIX), qPrintable(box.text));
        QVERIFY2(box.text.size() > zavlo::START_FAILED_PREFIX.size(), qPrintable(box.text));

        QVERIFY(!window->streams().engine_on());
        const auto open = open_streams(*window);
        QVERIFY(!open.capture && !open.output && !open.preview);
        QCOMPARE(zavlo::run_caption(*window)->text(), caption);
        QCOMPARE(zavlo::run_button(*window)->styleSheet(), sheet);
        QCOMPARE(zavlo::status_label(*window)->text(), status);
        QCOMPARE(rig.stream_ports(), QStringList{});
    }
}

void EngineRatesTest::runs_at_lower_default_rate() {
    AudioRig rig({.rate = 44100});
    QVERIFY2(rig.ok(), qPrintable(rig.error()));
    auto window = open_main_window();
    QVERIFY(window);
    QVERIFY(choose_device(zavlo::input_list(*window), MIC));
    QVERIFY(choose_device(zavlo::output_list(*window), SPEAKER));
    QCOMPARE(current_entry(zavlo::output_list(*window))->sr, 44100.0);
    QVERIFY(window->streams().previewing());
    QCOMPARE(open_streams(*window).preview_rate, 44100.0);

    RecordingPrompter answerer(*window);
    click_run_button(*window);
    QVERIFY(answerer.boxes.empty());
    QVERIFY(window->streams().engine_on());
    QCOMPARE(zavlo::status_label(*window)->text(), zavlo::running_status(44100));
    QCOMPARE(open_streams(*window).capture_rate, 44100.0);
    QCOMPARE(open_streams(*window).output_rate, 44100.0);
    // Silent microphone: the carrier and the offset alone keep the output level above 10.
    QTRY_VERIFY_WITH_TIMEOUT(zavlo::output_meter(*window)->value() >= 10, 20000);

    click_run_button(*window);
    QVERIFY(!window->streams().engine_on());
    QVERIFY(window->streams().previewing());
    QTRY_COMPARE_WITH_TIMEOUT(zavlo::output_meter(*window)->value(), 0, 5000);
}

QTEST_MAIN(EngineRatesTest)
#include "engine_rates_test.moc"
