// The real program under a private X server: closing its windows the way a window manager
// does (WM_DELETE_WINDOW) ends the program with exit status 0, before and after a login.
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <memory>

#include "build_settings.h"
#include "program_windows.h"
#include "scripted_server.h"
#include "x_display.h"

using zavlo::test::PrivateXServer;
using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;
using zavlo::test::XDisplay;

namespace {

const QByteArray CREATE = "/api/wx_qr_login.php#create";
const QByteArray CHECK = "/api/wx_qr_login.php#check";
constexpr int SAFETY_MS = 60000;

}  // namespace

class ExecutableCloseTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void closing_the_last_window_ends_with_status_0_data();
    void closing_the_last_window_ends_with_status_0();

  private:
    // Declared before x_, and so destroyed after it: the connection never outlives its server.
    PrivateXServer x_server_;
    std::unique_ptr<XDisplay> x_;  // one connection for the whole run
};

// The program can only reach the origin it was built with, so any other build skips the tests, as
// does a machine without Xvfb.
void ExecutableCloseTest::initTestCase() {
    if (QLatin1String(zavlo::SERVICE_ORIGIN) != QLatin1String("http://127.0.0.1:47801"))
        QSKIP("built for another service origin");
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed");
    // One connection for the whole run, so the server never resets between rows.
    QVERIFY2(x_server_.start(SAFETY_MS), qPrintable(x_server_.error()));
    x_ = std::make_unique<XDisplay>(x_server_.display());
    QVERIFY(x_->ok());
}

void ExecutableCloseTest::cleanupTestCase() {
    x_.reset();
}

void ExecutableCloseTest::closing_the_last_window_ends_with_status_0_data() {
    QTest::addColumn<bool>("log_in");
    QTest::newRow("the login window, before a login") << false;
    QTest::newRow("the main window, after a login") << true;
}

void ExecutableCloseTest::closing_the_last_window_ends_with_status_0() {
    QFETCH(bool, log_in);
    XDisplay& x = *x_;
    // Each row starts its own service on the fixed port, which must be free, and it has to listen
    // before the program starts.
    ScriptedServer service({.port = 47801});
    QVERIFY(service.listening());
    service.set_default(CREATE,
                        ScriptedReply::json(R"({"success": true, "data": {"qr_token": 1}})"));
    // Without a status the login is not confirmed, so the login window stays up.
    service.set_default(CHECK, ScriptedReply::json(R"({"success": true, "data": {}})"));

    QProcess program;
    QVERIFY(x_server_.start_program(program, QStringLiteral(ZAVLO_EXECUTABLE), SAFETY_MS));

    const QString login_title = zavlo::test::login_window_title();
    const QString main_title = zavlo::test::main_window_title();
    QTRY_VERIFY_WITH_TIMEOUT(x.shown_window(login_title), SAFETY_MS);
    // Waiting for the first request for a code gives the count at the end its meaning.
    QTRY_COMPARE_WITH_TIMEOUT(service.count(CREATE), 1, SAFETY_MS);
    QString last_title = login_title;
    if (log_in) {
        // Confirmed only now, after the login window has been seen; set earlier, the answer could
        // let that window vanish before the check for it.
        service.set_default(
            CHECK, ScriptedReply::json(
                       R"({"success": true, "data": {"status": "done", "nickname": "x"}})"));
        QTRY_VERIFY_WITH_TIMEOUT(x.shown_window(main_title), SAFETY_MS);
        // The login window must be gone first, or the main window would not be the last one open.
        QTRY_VERIFY_WITH_TIMEOUT(!x.shown_window(login_title), SAFETY_MS);  // gone 500 ms later
        last_title = main_title;
    }
    // Hiding the login window alone must not have ended the program.
    QCOMPARE(program.state(), QProcess::Running);

    x.request_close(*x.shown_window(last_title));

    QVERIFY(program.waitForFinished(SAFETY_MS));
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // A new pass would ask for another code and make this 2.
    QCOMPARE(service.count(CREATE), 1);  // no second pass
}

// The test shows no windows of its own and watches the program's through XDisplay, so it needs no
// GUI application object.
QTEST_GUILESS_MAIN(ExecutableCloseTest)
#include "executable_close_test.moc"
