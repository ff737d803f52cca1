// Repeated start/stop cycles through the run button on the rig: every cycle opens and releases the
// engine's two streams and the preview. Run under AddressSanitizer this is the check that no
// stream, callback target or engine buffer is used after it was released.
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "audio_rig.h"
#include "engine_window_driver.h"
#include "recording_prompter.h"
#include "ui/window_parts.h"

using namespace zavlo;
using namespace zavlo::test;

class EngineCyclesTest : public QObject {
    Q_OBJECT

  private slots:
    void repeated_start_stop_cycles();
};

void EngineCyclesTest::repeated_start_stop_cycles() {
    const int cycles = qEnvironmentVariableIntValue("ZAVLO_ENGINE_CYCLES");
    QVERIFY(cycles > 0);
    AudioRig rig;
    QVERIFY2(rig.ok(), qPrintable(rig.error()));
    auto window = open_main_window();
    QVERIFY(window);
    QVERIFY(choose_device(zavlo::input_list(*window), QStringLiteral("zavlo_mic")));
    QVERIFY(choose_device(zavlo::output_list(*window), QStringLiteral("zavlo_speaker")));
    RecordingPrompter answerer(*window);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        click_run_button(*window);
        QVERIFY2(window->streams().engine_on(), qPrintable(QString::number(cycle)));
        const auto open = open_streams(*window);
        QVERIFY(open.capture && open.output && !open.preview);
        // Let the meter timer and the callbacks meet now and then.
        if (cycle % 10 == 0) QTest::qWait(50);
        click_run_button(*window);
        QVERIFY(!window->streams().engine_on());
        QVERIFY(!open_streams(*window).capture && !open_streams(*window).output);
        QVERIFY(window->streams().previewing());
    }
    QVERIFY(answerer.boxes.empty());
    QCOMPARE(rig.stream_ports().size(), 2);  // the preview alone
}

QTEST_MAIN(EngineCyclesTest)
#include "engine_cycles_test.moc"
