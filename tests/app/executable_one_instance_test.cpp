// The real program under a private X server, started while it runs already: the later start ends
// at once with status 0 and the running copy's window comes to the front, whichever pass it is in.
// A copy that crashed leaves nothing behind that would refuse the next start.
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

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

void serve_a_code_never_scanned(ScriptedServer& service) {
    service.set_default(CREATE,
                        ScriptedReply::json(R"({"success": true, "data": {"qr_token": 1}})"));
    service.set_default(CHECK, ScriptedReply::json(R"({"success": true, "data": {}})"));
}

}  // namespace

class ExecutableOneInstanceTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void a_second_start_brings_the_first_to_the_front();
    void a_crashed_copy_does_not_refuse_the_next_start();

  private:
    // Starts the program again while `window` of the running copy is covered: the new start ends
    // with status 0 and `window` is on top again.
    void start_again_over(xcb_window_t window);

    PrivateXServer x_server_;
    std::unique_ptr<XDisplay> x_;
};

void ExecutableOneInstanceTest::initTestCase() {
    if (QLatin1String(zavlo::SERVICE_ORIGIN) != QLatin1String("http://127.0.0.1:47801"))
        QSKIP("built for another service origin");
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed");
    QVERIFY2(x_server_.start(SAFETY_MS), qPrintable(x_server_.error()));
    x_ = std::make_unique<XDisplay>(x_server_.display());
    QVERIFY(x_->ok());
}

void ExecutableOneInstanceTest::start_again_over(xcb_window_t window) {
    const xcb_window_t cover = x_->cover_screen();
    QCOMPARE(x_->topmost_window(), std::optional<xcb_window_t>(cover));

    QProcess again;
    QVERIFY(x_server_.start_program(again, QStringLiteral(ZAVLO_EXECUTABLE), SAFETY_MS));
    QVERIFY(again.waitForFinished(SAFETY_MS));
    QCOMPARE(again.exitStatus(), QProcess::NormalExit);
    QCOMPARE(again.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(x_->topmost_window(), std::optional<xcb_window_t>(window), SAFETY_MS);
}

void ExecutableOneInstanceTest::a_second_start_brings_the_first_to_the_front() {
    ScriptedServer service({.port = 47801});
    QVERIFY(service.listening());
    serve_a_code_never_scanned(service);
    QProcess program;
    QVERIFY(x_server_.start_program(program, QStringLiteral(ZAVLO_EXECUTABLE), SAFETY_MS));
    const QString login_title = zavlo::test::login_window_title();
    const QString main_title = zavlo::test::main_window_title();
    QTRY_VERIFY_WITH_TIMEOUT(x_->shown_window(login_title), SAFETY_MS);
    QTRY_COMPARE_WITH_TIMEOUT(service.count(CREATE), 1, SAFETY_MS);

    // Before a login, and after one: each time the window the host works in.
    start_again_over(*x_->shown_window(login_title));
    if (QTest::currentTestFailed()) return;
    service.set_default(
        CHECK,
        ScriptedReply::json(R"({"success": true, "data": {"status": "done", "nickname": "x"}})"));
    QTRY_VERIFY_WITH_TIMEOUT(x_->shown_window(main_title), SAFETY_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!x_->shown_window(login_title), SAFETY_MS);
    start_again_over(*x_->shown_window(main_title));
    if (QTest::currentTestFailed()) return;

    // The later starts asked the service for nothing: no second login.
    QCOMPARE(service.count(CREATE), 1);
    QCOMPARE(program.state(), QProcess::Running);
    x_->request_close(*x_->shown_window(main_title));
    QVERIFY(program.waitForFinished(SAFETY_MS));
    QCOMPARE(program.exitCode(), 0);
}

void ExecutableOneInstanceTest::a_crashed_copy_does_not_refuse_the_next_start() {
    ScriptedServer service({.port = 47801});
    QVERIFY(service.listening());
    serve_a_code_never_scanned(service);
    const QString login_title = zavlo::test::login_window_title();
    {
        QProcess crashing;
        QVERIFY(x_server_.start_program(crashing, QStringLiteral(ZAVLO_EXECUTABLE), SAFETY_MS));
        QTRY_VERIFY_WITH_TIMEOUT(x_->shown_window(login_title), SAFETY_MS);
        QTRY_COMPARE_WITH_TIMEOUT(service.count(CREATE), 1, SAFETY_MS);
        crashing.kill();  // SIGKILL: nothing of the program's own runs
        QVERIFY(crashing.waitForFinished(SAFETY_MS));
        QTRY_VERIFY_WITH_TIMEOUT(!x_->shown_window(login_title), SAFETY_MS);
    }
    QProcess next;
    QVERIFY(x_server_.start_program(next, QStringLiteral(ZAVLO_EXECUTABLE), SAFETY_MS));
    QTRY_VERIFY_WITH_TIMEOUT(x_->shown_window(login_title), SAFETY_MS);
    QTRY_COMPARE_WITH_TIMEOUT(service.count(CREATE), 2, SAFETY_MS);
    x_->request_close(*x_->shown_window(login_title));
    QVERIFY(next.waitForFinished(SAFETY_MS));
    QCOMPARE(next.exitCode(), 0);
}

QTEST_GUILESS_MAIN(ExecutableOneInstanceTest)
#include "executable_one_instance_test.moc"
