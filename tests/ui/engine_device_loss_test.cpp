// Devices that vanish while the engine runs: the JACK server of the rig stops under the open
// streams. The window must stay alive and every later stop and close must complete.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "audio_rig.h"
#include "engine_window_driver.h"

using namespace zavlo;
using namespace zavlo::test;

class EngineDeviceLossTest : public QObject {
    Q_OBJECT

  private slots:
    void server_gone_while_running();
};

void EngineDeviceLossTest::server_gone_while_running() {
    AudioRig rig;
    QVERIFY2(rig.ok(), qPrintable(rig.error()));
    auto window = open_main_window();
    QVERIFY(window);
    QVERIFY(choose_device(window->mic_cb, QStringLiteral("zavlo_mic")));
    QVERIFY(choose_device(window->out_cb, QStringLiteral("zavlo_speaker")));
    BoxAnswerer answerer;
    click_run_button(*window);
    QVERIFY(window->running);
    QVERIFY(choose_device(window->mic_cb, QStringLiteral("zavlo_mic_quad")));  // and a preview
    QVERIFY(window->previewing);

    QVERIFY2(rig.stop(), qPrintable(rig.error()));

    // The meter timer goes on ticking: the GUI thread is not held by the lost streams.
    QSignalSpy ticks(window->timer, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 10, 20000);

    QElapsedTimer held;
    held.start();
    click_run_button(*window);
    qInfo() << "stop after loss held the GUI thread for" << held.elapsed() << "ms";
    QVERIFY(!window->running);
    QVERIFY(!window->mic_stream && !window->out_stream);
    QCOMPARE(window->status->text(), QStringLiteral("就绪"));

    held.restart();
    QVERIFY(window->close());
    qInfo() << "close after loss held the GUI thread for" << held.elapsed() << "ms";
    QVERIFY(!window->preview_stream);
}

QTEST_MAIN(EngineDeviceLossTest)
#include "engine_device_loss_test.moc"
