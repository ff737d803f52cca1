// Logout through the real pass loop, in this process: every pass logs in against a scripted
// service on the baked-in service port, starts the engine on the virtual audio rig, then clicks
// the card's logout button and answers Yes. Each confirmed logout must end the pass with the
// restart code, destroy the main window with its streams before the next login window shows,
// and give a next main window that starts idle. The last pass closes its main window.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/pass_loop.h"
#include "audio/audio_engine.h"
#include "audio_rig.h"
#include "build_settings.h"
#include "login/wx_login_window.h"
#include "pass_driver.h"
#include "recording_prompter.h"
#include "scripted_server.h"
#include "ui/device_entry.h"
#include "ui/main_window.h"
#include "ui/window_captions.h"
#include "ui/window_parts.h"

using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;
using zavlo::testing::visible_window;

namespace {

constexpr int PASSES = 20;
constexpr int PASS_SAFETY_MS = 120000;
const QByteArray CHECK = "/api/wx_qr_login.php#check";

struct PassSeen {
    bool earlier_main_gone = false;  // when this pass's login window showed
    bool started_idle = false;       // this pass's main window, when it showed
    bool engine_ran = false;
    bool asked = false;  // the logout question came up
};

struct Script {
    std::unique_ptr<ScriptedServer> server;  // of the running pass
    int passes = 0;
    QList<PassSeen> seen;
    QPointer<zavlo::MainWindow> last_main;
    zavlo::test::RecordingPrompter prompter;  // takes every main window's logout question
    bool server_failed = false;
    bool timed_out = false;
};

Script* script = nullptr;

bool select_device(QComboBox* list, const QString& name) {
    const std::vector<int> rows = zavlo::rows_named(list, name);
    if (rows.empty()) return false;
    list->setCurrentIndex(rows.front());
    return true;
}

// Plays the user for one pass.
class Driver : public zavlo::testing::PassDriver {
  public:
    explicit Driver(int pass)
        : PassDriver(PASS_SAFETY_MS, [] { script->timed_out = true; }), pass_(pass) {}

  private:
    PassSeen& seen() { return script->seen[pass_]; }

    void step() override {
        if (busy_ || done_) return;
        busy_ = true;
        act();
        busy_ = false;
    }

    void act() {
        if (!login_) {
            login_ = visible_window<zavlo::WxLoginWindow>();
            if (!login_) return;
            seen().earlier_main_gone = script->last_main.isNull();
            // Have the service confirm the scan at the next poll.
            script->server->set_default(CHECK, zavlo::testing::confirmed_scan(pass_));
            return;
        }
        zavlo::MainWindow* main = visible_window<zavlo::MainWindow>();
        if (!main || !main->windowHandle() || !main->windowHandle()->isExposed()) return;
        if (!main_) {
            // The lists fill once the window's first look at the devices has come back.
            if (!main->streams_settled()) return;
            main_ = main;
            script->last_main = main;
            // The gain set in one pass is where the next one starts (the first finds what an
            // earlier run left).
            seen().started_idle =
                !main->streams().engine_on() &&
                zavlo::run_caption(*main)->text().startsWith(QStringLiteral("▶")) &&
                main->engine().mic_vol.load() == zavlo::volume_slider(*main, true)->value() &&
                (pass_ == 0 || main->engine().mic_vol.load() == 37);
            zavlo::volume_slider(*main, true)->setValue(37);
            if (select_device(zavlo::input_list(*main), QStringLiteral("zavlo_mic")) &&
                select_device(zavlo::output_list(*main), QStringLiteral("zavlo_speaker"))) {
                zavlo::run_button(*main)->click();
            }
            return;
        }
        // The start is answered from the window's audio thread.
        if (!start_answered_) {
            if (!main->streams_settled()) return;
            start_answered_ = true;
            seen().engine_ran = main->streams().engine_on();
        }
        if (login_->isVisible()) return;  // the login window leaves 500 ms after the login
        done_ = true;
        if (pass_ == PASSES - 1) {
            // The engine runs, so closing asks first.
            script->prompter.replies = {true};
            main->set_prompter(script->prompter);
            main->close();
            return;
        }
        script->prompter.boxes.clear();
        script->prompter.replies = {true};
        main->set_prompter(script->prompter);
        QPushButton* logout = zavlo::logout_button(*main);
        QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {},
                          logout->mapTo(main, logout->rect().center()));
        seen().asked = script->prompter.boxes.size() == 1 &&
                       script->prompter.boxes.front().text == zavlo::LOGOUT_QUESTION;
    }

    int pass_;
    QPointer<zavlo::WxLoginWindow> login_;
    QPointer<zavlo::MainWindow> main_;
    bool busy_ = false;
    bool done_ = false;
    bool start_answered_ = false;
};

void stop_service() {
    if (script) script->server.reset();
}

void start_pass() {
    if (!script) return;
    const int pass = script->passes++;
    script->seen.append(PassSeen{});
    // No font: the pass keeps the default family, at once.
    script->server = zavlo::testing::pass_service(ScriptedReply::bytes("gone", "text/plain", 404));
    script->server_failed |= !script->server->listening();
    qAddPostRoutine(stop_service);
    QMetaObject::invokeMethod(
        qApp, [pass] { new Driver(pass); }, Qt::QueuedConnection);
}
Q_COREAPP_STARTUP_FUNCTION(start_pass)

}  // namespace

class LogoutPassesTest : public QObject {
    Q_OBJECT

  private slots:
    void logout_and_login_again_many_times() {
        if (QLatin1String(zavlo::SERVICE_ORIGIN) != QLatin1String("http://127.0.0.1:47801"))
            QSKIP("built for another service origin");
        zavlo::test::AudioRig rig;
        QVERIFY2(rig.ok(), qPrintable(rig.error()));
        Script run;
        script = &run;
        QByteArray name = "zavlo";
        QByteArray option = "-platform";
        QByteArray value = "offscreen";
        char* argv[] = {name.data(), option.data(), value.data(), nullptr};
        const int status = zavlo::run_passes(3, argv);
        script = nullptr;

        QCOMPARE(status, 0);
        QVERIFY(!run.server_failed);
        QVERIFY(!run.timed_out);
        QCOMPARE(run.passes, PASSES);
        for (int pass = 0; pass < PASSES; ++pass) {
            const PassSeen& seen = run.seen[pass];
            const QByteArray where = "pass " + QByteArray::number(pass);
            QVERIFY2(seen.earlier_main_gone, where);
            QVERIFY2(seen.started_idle, where);
            QVERIFY2(seen.engine_ran, where);
            if (pass < PASSES - 1) QVERIFY2(seen.asked, where);
        }
    }
};

int main(int argc, char** argv) {
    // No application object here: every pass makes its own.
    LogoutPassesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "logout_passes_test.moc"
