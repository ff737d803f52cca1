// The real program under a private X server: closing its windows the way a window manager
// does (WM_DELETE_WINDOW) ends the program with exit status 0, before and after a login.
#include <xcb/xcb.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <cstring>
#include <memory>
#include <optional>

#include "build_settings.h"
#include "scripted_server.h"

using zavlo::testing::ScriptedReply;
using zavlo::testing::ScriptedServer;

namespace {

const QByteArray CREATE = "/api/wx_qr_login.php#create";
const QByteArray CHECK = "/api/wx_qr_login.php#check";
constexpr int SAFETY_MS = 60000;

// A connection to the private X server, enough to find and close top-level windows.
class XDisplay {
  public:
    explicit XDisplay(const QByteArray& name)
        : connection_(xcb_connect(name.constData(), nullptr)) {}
    ~XDisplay() { xcb_disconnect(connection_); }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    // A mapped top-level window whose title is `title`.
    std::optional<xcb_window_t> shown_window(const QString& title) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr);
        if (!tree) return std::nullopt;
        std::optional<xcb_window_t> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            if (is_viewable(children[i]) && title_of(children[i]) == title) found = children[i];
        }
        free(tree);
        return found;
    }

    void request_close(xcb_window_t window) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

  private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    }

    bool is_viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return viewable;
    }

    QString title_of(xcb_window_t window) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 0, window, atom("_NET_WM_NAME"),
                                                    atom("UTF8_STRING"), 0, 1024),
                                   nullptr);
        QString title;
        if (reply) {
            title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                      xcb_get_property_value_length(reply));
        }
        free(reply);
        return title;
    }

    xcb_connection_t* connection_;
};

}  // namespace

class ExecutableCloseTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void closing_the_last_window_ends_with_status_0_data();
    void closing_the_last_window_ends_with_status_0();

  private:
    QProcess x_server_;
    QByteArray display_;
    std::unique_ptr<XDisplay> x_;  // one connection for the whole run
};

void ExecutableCloseTest::initTestCase() {
    if (QLatin1String(zavlo::SERVICE_ORIGIN) != QLatin1String("http://127.0.0.1:47801"))
        QSKIP("built for another service origin");
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) QSKIP("Xvfb is not installed");
    // The server picks a free display and writes its number to our end of its stdout. The test
    // holds one connection for the whole run, so the server never resets between rows (a reset
    // refuses connections for a while).
    x_server_.setStandardErrorFile(QProcess::nullDevice());
    x_server_.start(xvfb,
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1024x768x24")});
    QVERIFY(x_server_.waitForStarted(SAFETY_MS));
    while (!x_server_.canReadLine()) QVERIFY(x_server_.waitForReadyRead(SAFETY_MS));
    display_ = ':' + x_server_.readLine().trimmed();
    x_ = std::make_unique<XDisplay>(display_);
    QVERIFY(x_->ok());
}

void ExecutableCloseTest::cleanupTestCase() {
    x_.reset();
    if (x_server_.state() == QProcess::NotRunning) return;
    x_server_.terminate();
    x_server_.waitForFinished(SAFETY_MS);
}

void ExecutableCloseTest::closing_the_last_window_ends_with_status_0_data() {
    QTest::addColumn<bool>("log_in");
    QTest::newRow("the login window, before a login") << false;
    QTest::newRow("the main window, after a login") << true;
}

void ExecutableCloseTest::closing_the_last_window_ends_with_status_0() {
    QFETCH(bool, log_in);
    XDisplay& x = *x_;
    ScriptedServer service(47801);
    QVERIFY(service.listening());
    service.set_default(CREATE,
                        ScriptedReply::json(R"({"success": true, "data": {"qr_token": 1}})"));
    service.set_default(CHECK, ScriptedReply::json(R"({"success": true, "data": {}})"));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display_));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ZAVLO_EXECUTABLE), {});
    QVERIFY(program.waitForStarted(SAFETY_MS));

    const QString login_title = QString::fromUtf8(zavlo::APP_NAME);
    const QString main_title =
        login_title + QStringLiteral(" V") + QString::fromUtf8(zavlo::APP_VERSION);
    QTRY_VERIFY_WITH_TIMEOUT(x.shown_window(login_title), SAFETY_MS);
    QTRY_COMPARE_WITH_TIMEOUT(service.count(CREATE), 1, SAFETY_MS);
    QString last_title = login_title;
    if (log_in) {
        service.set_default(
            CHECK, ScriptedReply::json(
                       R"({"success": true, "data": {"status": "done", "nickname": "x"}})"));
        QTRY_VERIFY_WITH_TIMEOUT(x.shown_window(main_title), SAFETY_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!x.shown_window(login_title), SAFETY_MS);  // gone 500 ms later
        last_title = main_title;
    }
    QCOMPARE(program.state(), QProcess::Running);

    x.request_close(*x.shown_window(last_title));

    QVERIFY(program.waitForFinished(SAFETY_MS));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(service.count(CREATE), 1);  // no second pass
}

QTEST_GUILESS_MAIN(ExecutableCloseTest)
#include "executable_close_test.moc"
