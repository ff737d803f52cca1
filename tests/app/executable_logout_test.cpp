// The real program under a private X server, driven with real pointer and key events: logging
// out from the main window ("×", then Return on the confirmation, whose default is Yes) ends the
// pass with the restart code, and the same process starts a new pass with a new login window that
// asks for a new code. Closing that window then ends the program with status 0.
// The new pass is the same single copy of the program: a later start goes to it.
#include <xcb/xcb.h>

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "audio_rig.h"
#include "build_settings.h"
#include "program_windows.h"
#include "scripted_server.h"
#include "service/json.h"
#include "ui/main_window.h"
#include "ui/window_captions.h"
#include "ui/window_parts.h"
#include "x_display.h"

using zavlo::test::AudioRig;
using zavlo::test::PrivateXServer;
using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;
using zavlo::test::XDisplay;

namespace {

const QByteArray CREATE = "/api/wx_qr_login.php#create";
const QByteArray CHECK = "/api/wx_qr_login.php#check";
const QByteArray USER = R"({"nickname": "主播"})";
constexpr xcb_keysym_t RETURN_KEY = 0xff0d;
constexpr int SAFETY_MS = 60000;

// Where the user card's "×" is in a main window for `user`, laid out here with the program's
// style: the real program's window has the same fixed size, fonts and style.
QPoint logout_button_centre(const QByteArray& user) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    zavlo::MainWindow window(zavlo::Json::parse(user.toStdString()));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return {};
    const QPushButton* button = zavlo::logout_button(window);
    return button->mapTo(&window, button->rect().center());
}

}  // namespace

class ExecutableLogoutTest : public QObject {
    Q_OBJECT

  private slots:
    void logout_starts_a_new_pass_in_the_same_process();
};

void ExecutableLogoutTest::logout_starts_a_new_pass_in_the_same_process() {
    if (QLatin1String(zavlo::SERVICE_ORIGIN) != QLatin1String("http://127.0.0.1:47801"))
        QSKIP("built for another service origin");
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed");
    AudioRig no_devices({.empty = true});  // for this process and the program alike
    QVERIFY2(no_devices.ok(), qPrintable(no_devices.error()));
    const QPoint logout_at = logout_button_centre(USER);
    QVERIFY(!logout_at.isNull());

    PrivateXServer x_server;
    QVERIFY2(x_server.start(SAFETY_MS), qPrintable(x_server.error()));
    XDisplay x(x_server.display());
    QVERIFY(x.ok());
    ScriptedServer service({.port = 47801});
    QVERIFY(service.listening());
    service.set_default(CREATE,
                        ScriptedReply::json(R"({"success": true, "data": {"qr_token": 1}})"));
    service.set_default(CHECK, ScriptedReply::json(R"({"success": true, "data": {"status": )"
                                                   R"("done", "user": )" +
                                                   USER + "}}"));

    QProcess program;
    QVERIFY(x_server.start_program(program, QStringLiteral(ZAVLO_EXECUTABLE), SAFETY_MS));

    const QString login_title = zavlo::test::login_window_title();
    const QString main_title = zavlo::test::main_window_title();
    QTRY_VERIFY_WITH_TIMEOUT(x.shown_window(main_title), SAFETY_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!x.shown_window(login_title), SAFETY_MS);  // closed 500 ms later
    QCOMPARE(service.count(CREATE), 1);
    // The next pass's login window waits for a scan.
    service.set_default(CHECK, ScriptedReply::json(R"({"success": true, "data": {}})"));

    const auto main_window = x.shown_window(main_title);
    QVERIFY(main_window);
    const auto origin = x.screen_position(*main_window);
    QVERIFY(origin);
    x.click(*origin + logout_at);
    QTRY_VERIFY_WITH_TIMEOUT(x.shown_window(zavlo::LOGOUT_TITLE), SAFETY_MS);
    QVERIFY(x.press_key(*x.shown_window(zavlo::LOGOUT_TITLE), RETURN_KEY));

    // A new pass in the same process: the main window has gone, a new login window asks for a
    // new code.
    QTRY_VERIFY_WITH_TIMEOUT(x.shown_window(login_title), SAFETY_MS);
    QTRY_COMPARE_WITH_TIMEOUT(service.count(CREATE), 2, SAFETY_MS);
    QVERIFY(!x.shown_window(main_title));
    QCOMPARE(program.state(), QProcess::Running);

    // The new pass is still the one copy: a start meanwhile ends with 0 and brings its login
    // window to the front.
    const xcb_window_t new_login = *x.shown_window(login_title);
    x.cover_screen();
    QProcess again;
    QVERIFY(x_server.start_program(again, QStringLiteral(ZAVLO_EXECUTABLE), SAFETY_MS));
    QVERIFY(again.waitForFinished(SAFETY_MS));
    QCOMPARE(again.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(x.topmost_window(), std::optional<xcb_window_t>(new_login),
                              SAFETY_MS);
    QCOMPARE(service.count(CREATE), 2);

    x.request_close(*x.shown_window(login_title));
    QVERIFY(program.waitForFinished(SAFETY_MS));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_MAIN(ExecutableLogoutTest)
#include "executable_logout_test.moc"
