// Whole passes of the real pass loop in this process. Every new application object starts
// (Q_COREAPP_STARTUP_FUNCTION) a scripted service on the service port the build bakes in, and a
// driver that watches the pass's windows, notes what the pass set up and plays the user: it
// ends each pass the way the test asks. The service lives as long as the pass's application
// object, since its thread needs one; what it saw is kept across passes.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>

#include "app/pass_loop.h"
#include "build_settings.h"
#include "login/wx_login_window.h"
#include "pass_driver.h"
#include "scripted_server.h"
#include "shell/uyghur_font.h"
#include "ui/main_window.h"

using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;
using zavlo::testing::visible_window;

namespace {

const QByteArray FONT_PATH = "/UKIJBasma.ttf";
const QByteArray CREATE = "/api/wx_qr_login.php#create";
const QByteArray CHECK = "/api/wx_qr_login.php#check";
constexpr int PASS_SAFETY_MS = 60000;

// What a pass looked like when its login window first showed.
struct PassSeen {
    QString platform;
    QString event_loop;  // the GUI thread's event dispatcher
    QString style;
    QString window_colour;
    QString uyghur_font;
    QString subtitle_family;  // the font the Uyghur subtitle asks for
    int creates_before_login_window = -1;
    bool earlier_windows_gone = false;
    qint64 ms_to_login_window = -1;  // from the making of the application object
};

enum class Ending { Logout, CloseLogin, CloseMain, OtherCode };

struct Script {
    QList<Ending> endings;                   // one per pass
    QList<ScriptedReply> fonts;              // one per pass
    std::unique_ptr<ScriptedServer> server;  // of the running pass
    int earlier_creates = 0;                 // of the passes before
    int earlier_font_fetches = 0;
    bool server_failed = false;
    int passes = 0;
    QList<PassSeen> seen;
    QList<QPointer<QWidget>> windows;  // every window of every pass so far
    bool timed_out = false;
    QElapsedTimer pass_clock;  // restarted as each pass begins
};

Script* script = nullptr;

// Plays the user for one pass, ending it the way the script asks.
class Driver : public zavlo::testing::PassDriver {
  public:
    explicit Driver(int pass)
        : PassDriver(PASS_SAFETY_MS, [] { script->timed_out = true; }), pass_(pass) {}

  private:
    void step() override {
        const Ending ending = script->endings.value(pass_, Ending::CloseLogin);
        if (!login_) {
            login_ = visible_window<zavlo::WxLoginWindow>();
            if (!login_) return;
            note_pass();
        }
        if (ending == Ending::CloseLogin) {
            // Once the window has asked for its code.
            if (!done_ && script->server->count(CREATE) > 0) {
                done_ = true;
                login_->close();
            }
            return;
        }
        if (!asked_for_login_) {
            asked_for_login_ = true;
            if (ending == Ending::OtherCode) {
                QCoreApplication::exit(7);
                return;
            }
            // Logout and CloseMain need the main window: have the service confirm the scan.
            script->server->set_default(CHECK, zavlo::testing::confirmed_scan(pass_));
            return;
        }
        auto* main = visible_window<zavlo::MainWindow>();
        if (!main || done_) return;
        if (!script->windows.contains(main)) script->windows.append(main);
        if (ending == Ending::Logout) {
            done_ = true;
            QCoreApplication::exit(zavlo::RESTART_EXIT_CODE);  // what a confirmed logout asks
        } else if (!login_->isVisible()) {  // CloseMain, once the login window has gone
            done_ = true;
            main->close();
        }
    }

    void note_pass() {
        PassSeen seen;
        seen.platform = QGuiApplication::platformName();
        seen.event_loop =
            QString::fromLatin1(QAbstractEventDispatcher::instance()->metaObject()->className());
        seen.style = QApplication::style()->name();
        seen.window_colour = QApplication::palette().color(QPalette::Window).name();
        seen.uyghur_font = zavlo::UYGHUR_FONT;
        for (QLabel* label : login_->findChildren<QLabel*>()) {
            if (label->text() != QStringLiteral("ئۈندىدار ئارقىلىق سكاننېرلاڭ")) continue;
            label->ensurePolished();
            seen.subtitle_family = label->font().family();
        }
        seen.creates_before_login_window = script->earlier_creates + script->server->count(CREATE);
        seen.ms_to_login_window = script->pass_clock.elapsed();
        seen.earlier_windows_gone = std::all_of(script->windows.begin(), script->windows.end(),
                                                [](const QPointer<QWidget>& w) { return !w; });
        script->seen.append(seen);
        script->windows.append(QPointer<QWidget>(login_.data()));
    }

    int pass_;
    QPointer<zavlo::WxLoginWindow> login_;
    bool done_ = false;
    bool asked_for_login_ = false;
};

void stop_service() {
    if (!script || !script->server) return;
    script->earlier_creates += script->server->count(CREATE);
    script->earlier_font_fetches += script->server->count(FONT_PATH);
    script->server.reset();
}

// Called while the application object is being built, before the pass fetches its font: the
// service starts at once, the driver once the application object is whole.
void start_pass() {
    if (!script) return;
    const int pass = script->passes++;
    script->pass_clock.start();
    script->server = zavlo::testing::pass_service(script->fonts.value(pass));
    script->server_failed |= !script->server->listening();
    qAddPostRoutine(stop_service);
    QMetaObject::invokeMethod(
        qApp, [pass] { new Driver(pass); }, Qt::QueuedConnection);
}
Q_COREAPP_STARTUP_FUNCTION(start_pass)

QByteArray system_ukij_basma() {
    QFile file(QStringLiteral("/usr/share/fonts/truetype/fonts-ukij-uyghur/UKIJBasma.ttf"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the pass loop with Qt's platform chosen on the command line, as a user could.
int run_program() {
    QByteArray name = "zavlo";
    QByteArray option = "-platform";
    QByteArray value = "offscreen";
    char* argv[] = {name.data(), option.data(), value.data(), nullptr};
    const int status = zavlo::run_passes(3, argv);
    // The process's own arguments are left as they were.
    if (QByteArray(argv[1]) != "-platform" || QByteArray(argv[2]) != "offscreen") return -1;
    return status;
}

}  // namespace

class PassLoopTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void logout_starts_a_fresh_pass_data();
    void logout_starts_a_fresh_pass();
    void other_endings_end_the_program_data();
    void other_endings_end_the_program();
    void trickled_font_ends_at_the_deadline_in_every_pass();

  private:
    std::unique_ptr<Script> script_;
    std::unique_ptr<QTemporaryDir> cache_home_;
};

void PassLoopTest::initTestCase() {
    if (QLatin1String(zavlo::SERVICE_ORIGIN) != QLatin1String("http://127.0.0.1:47801"))
        QSKIP("built for another service origin");
    if (system_ukij_basma().isEmpty()) QSKIP("fonts-ukij-uyghur is not installed");
    // The platform must come from each pass's own copy of the arguments.
    qunsetenv("QT_QPA_PLATFORM");
}

void PassLoopTest::init() {
    // Each case starts as a first start on a machine: no font kept from an earlier case.
    cache_home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(cache_home_->isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_home_->path()));
    script_ = std::make_unique<Script>();
    script = script_.get();
    zavlo::UYGHUR_FONT = QString::fromLatin1(zavlo::DEFAULT_UYGHUR_FONT);
}

void PassLoopTest::cleanup() {
    script = nullptr;
    script_.reset();
}

void PassLoopTest::logout_starts_a_fresh_pass_data() {
    QTest::addColumn<ScriptedReply>("second_font");
    QTest::addColumn<QString>("second_family");
    // The first pass keeps the font it fetched; the second uses that copy at once, whatever the
    // font server then answers its refresh, even when it never answers.
    QTest::newRow("second font does not register")
        << ScriptedReply::bytes("not a font", "font/ttf") << QStringLiteral("UKIJ Basma");
    QTest::newRow("second fetch fails")
        << ScriptedReply::bytes("gone", "text/plain", 404) << QStringLiteral("UKIJ Basma");
    QTest::newRow("second font server hangs")
        << ScriptedReply::held() << QStringLiteral("UKIJ Basma");
}

void PassLoopTest::logout_starts_a_fresh_pass() {
    QFETCH(ScriptedReply, second_font);
    QFETCH(QString, second_family);
    script_->fonts = {ScriptedReply::bytes(system_ukij_basma(), "font/ttf"), second_font};
    script_->endings = {Ending::Logout, Ending::CloseLogin};

    QCOMPARE(run_program(), 0);

    QVERIFY(!script_->server_failed);
    QVERIFY(!script_->timed_out);
    QCOMPARE(script_->seen.size(), 2);
    // The first pass fetches before its window shows; the second refreshes its kept copy in the
    // background, a request the pass may end before it arrives.
    QVERIFY(script_->earlier_font_fetches >= 1);
    QCOMPARE(script_->earlier_creates, 2);  // a new login window asks for a new code
    const PassSeen& first = script_->seen[0];
    const PassSeen& second = script_->seen[1];
    QCOMPARE(first.creates_before_login_window, 0);
    QCOMPARE(second.creates_before_login_window, 1);
    QVERIFY(second.earlier_windows_gone);  // the first pass's windows went before the second
    for (const PassSeen& pass : script_->seen) {
        QCOMPARE(pass.platform, QStringLiteral("offscreen"));
#if defined(Q_OS_LINUX)
        // Qt's own Unix loop: glib's layer costs the window time on each of its meter ticks.
        QVERIFY2(!pass.event_loop.contains(QLatin1String("Glib")), qPrintable(pass.event_loop));
#endif
        QCOMPARE(pass.style, QStringLiteral("fusion"));
        QCOMPARE(pass.window_colour, QStringLiteral("#0f0e13"));
    }
    QCOMPARE(first.uyghur_font, QStringLiteral("UKIJ Basma"));
    QCOMPARE(first.subtitle_family, QStringLiteral("UKIJ Basma"));
    QCOMPARE(second.uyghur_font, second_family);
    QCOMPARE(second.subtitle_family, second_family);
    QCOMPARE(script_->windows.size(), 3);  // login and main window, then the new login window
    for (const auto& window : script_->windows) QVERIFY(!window);  // nothing outlives the loop
}

void PassLoopTest::other_endings_end_the_program_data() {
    QTest::addColumn<int>("ending");
    QTest::newRow("closing the login window") << int(Ending::CloseLogin);
    QTest::newRow("closing the main window") << int(Ending::CloseMain);
    QTest::newRow("another exit code") << int(Ending::OtherCode);
}

void PassLoopTest::other_endings_end_the_program() {
    QFETCH(int, ending);
    script_->fonts = {ScriptedReply::bytes("gone", "text/plain", 404)};
    script_->endings = {Ending(ending)};

    QCOMPARE(run_program(), 0);

    QVERIFY(!script_->server_failed);
    QVERIFY(!script_->timed_out);
    QCOMPARE(script_->passes, 1);  // no second pass
    QCOMPARE(script_->earlier_font_fetches, 1);
    QCOMPARE(script_->seen[0].uyghur_font, QStringLiteral("UKIJBasma"));
}

// A font server that sends a byte now and then holds no pass for ever: each pass gives the fetch up
// at its deadline, shows its login window with the default family, and login goes on.
void PassLoopTest::trickled_font_ends_at_the_deadline_in_every_pass() {
    const ScriptedReply trickle = ScriptedReply::trickled(QByteArray(1000000, 'x'), "font/ttf",
                                                          std::chrono::milliseconds(200));
    script_->fonts = {trickle, trickle};
    script_->endings = {Ending::Logout, Ending::CloseLogin};
    zavlo::UYGHUR_FONT = QStringLiteral("Earlier Family");  // a failed fetch resets it

    QCOMPARE(run_program(), 0);

    QVERIFY(!script_->server_failed);
    QVERIFY(!script_->timed_out);
    QCOMPARE(script_->seen.size(), 2);
    QCOMPARE(script_->earlier_font_fetches, 2);
    QCOMPARE(script_->earlier_creates, 2);  // the first pass logged in, the second asked again
    for (const PassSeen& pass : script_->seen) {
        QCOMPARE(pass.uyghur_font, QStringLiteral("UKIJBasma"));
        QVERIFY(pass.ms_to_login_window >= zavlo::UYGHUR_FONT_TIMEOUT.count());
    }
}

int main(int argc, char** argv) {
    // No application object here: every pass makes its own.
    PassLoopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "pass_loop_test.moc"
