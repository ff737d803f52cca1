// The real program as a child process on the offscreen platform, against a scripted service on
// the port its build bakes in: the font is fetched before any window asks for a code, the login
// window talks to the service, and a confirmed scan opens the main window.
#include <QProcess>
#include <QTest>

#include "build_settings.h"
#include "scripted_server.h"

using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;

namespace {

const QByteArray FONT_PATH = "/UKIJBasma.ttf";
const QByteArray LOGIN = "/api/wx_qr_login.php";
const QByteArray CREATE = "/api/wx_qr_login.php#create";
const QByteArray CHECK = "/api/wx_qr_login.php#check";
const QByteArray AVATAR = "/avatar.png";
constexpr int SAFETY_MS = 60000;

}  // namespace

class ExecutableTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void font_first_then_login_then_main_window();

  private:
    void start_program(QProcess& program);
};

void ExecutableTest::initTestCase() {
    if (QLatin1String(zavlo::SERVICE_ORIGIN) != QLatin1String("http://127.0.0.1:47801"))
        QSKIP("built for another service origin");
}

void ExecutableTest::start_program(QProcess& program) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ZAVLO_EXECUTABLE), {});
    QVERIFY(program.waitForStarted(SAFETY_MS));
}

void ExecutableTest::font_first_then_login_then_main_window() {
    ScriptedServer service({.port = 47801});
    QVERIFY(service.listening());
    service.set_default(FONT_PATH, ScriptedReply::held());
    service.set_default(CREATE,
                        ScriptedReply::json(R"({"success": true, "data": {"qr_token": "e2e"}})"));
    QProcess program;
    start_program(program);

    // While the font fetch waits, no window exists, so no code is asked for.
    QTRY_COMPARE_WITH_TIMEOUT(service.held_count(FONT_PATH), 1, SAFETY_MS);
    QCOMPARE(service.count(LOGIN), 0);
    service.release_held(FONT_PATH, ScriptedReply::bytes("gone", "text/plain", 404));

    QTRY_COMPARE_WITH_TIMEOUT(service.count(CREATE), 1, SAFETY_MS);
    const auto create = service.requests(CREATE).first();
    QCOMPARE(create.method, QByteArray("POST"));
    QCOMPARE(create.body, QByteArray(R"({"action": "create"})"));
    QCOMPARE(create.header("User-Agent"), QByteArray("ZavloAudio/11.0 Pro"));
    QCOMPARE(service.requests().first().path, FONT_PATH);
    QCOMPARE(service.requests().first().header("User-Agent"), QByteArray("Mozilla/5.0"));

    // A confirmed scan: the main window's user card fetches the record's avatar.
    service.set_default(AVATAR, ScriptedReply::bytes("no picture", "image/png", 404));
    service.set_default(
        CHECK, ScriptedReply::json(R"({"success": true, "data": {"status": "done", "user": )"
                                   R"({"nickname": "e2e", "headimgurl": "http://127.0.0.1:47801)" +
                                   AVATAR + R"("}}})"));
    QTRY_VERIFY_WITH_TIMEOUT(service.count(AVATAR) >= 1, SAFETY_MS);
    QCOMPARE(service.requests(CHECK).first().body,
             QByteArray(R"({"action": "check", "qr_token": "e2e"})"));
    QCOMPARE(program.state(), QProcess::Running);

    // Nothing outside can close an offscreen window; ending the pass is covered in-process.
    program.kill();
    QVERIFY(program.waitForFinished(SAFETY_MS));
}

QTEST_GUILESS_MAIN(ExecutableTest)
#include "executable_test.moc"
