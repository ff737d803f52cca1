// The real program against the real service in auto-confirm mode, watched from the service's
// side: font, code, QR picture, a "done" check, then the main window's avatar fetch.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "service_process.h"

namespace {

const QString SERVICE = QStringLiteral(ZAVLO_LOCAL_SERVICE_PATH);
const QString PROGRAM = QStringLiteral(ZAVLO_PROGRAM_PATH);
// The port of the origin that the program was built for.
const QString PORT = QStringLiteral(ZAVLO_SERVICE_PORT);

}  // namespace

class ProgramLoginTest : public QObject {
    Q_OBJECT

  private slots:
    void program_reaches_the_main_window();
};

void ProgramLoginTest::program_reaches_the_main_window() {
    zavlo::test::ServiceProcess service;
    QString error;
    QVERIFY2(service.start(SERVICE,
                           {"--port", PORT, "--auto-confirm", "--scan-delay-ms", "300",
                            "--confirm-delay-ms", "300"},
                           &error),
             qPrintable(error));

    // A copy of its own, so that the preference file it may write stays out of the build tree.
    QTemporaryDir dir;
    const QString program = dir.filePath(QFileInfo(PROGRAM).fileName());
    QVERIFY(QFile::copy(PROGRAM, program));
    QProcess zavlo;
    zavlo.setProcessChannelMode(QProcess::ForwardedChannels);
    zavlo.start(program, {"-platform", "offscreen"});
    QVERIFY(zavlo.waitForStarted(60000));

    const qsizetype font = service.wait_for_output("GET /UKIJBasma.ttf 200");
    const qsizetype created = service.wait_for_output("create: new code", font);
    const qsizetype picture = service.wait_for_output("GET /qr/<token>.png 200", created);
    const qsizetype done = service.wait_for_output("check: done", created);
    const qsizetype avatar = service.wait_for_output("GET /avatar.png 200", done);
    const QString log = service.output();
    QVERIFY2(font >= 0 && created > font && picture > created, qPrintable(log));
    QVERIFY2(done > created && avatar > done, qPrintable(log));
    // Logged in, the program stays up with its main window.
    QCOMPARE(zavlo.state(), QProcess::Running);

    zavlo.terminate();
    if (!zavlo.waitForFinished(60000)) {
        zavlo.kill();
        zavlo.waitForFinished(60000);
    }
}

QTEST_GUILESS_MAIN(ProgramLoginTest)
#include "program_login_test.moc"
