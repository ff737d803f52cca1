// The App controller: which part of the login record the main window gets, what is shown
// when, and that the controller takes both windows with it.
#include <QPointer>
#include <QTest>

#include "app/app_controller.h"
#include "login/wx_login_window.h"
#include "scripted_server.h"
#include "service/service_endpoint.h"
#include "service/workers.h"
#include "ui/main_window.h"
#include "ui/window_parts.h"

using zavlo::App;
using zavlo::Json;
using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;

namespace {

// Upper bound for the waits and also the endpoint's timeout. A passing run goes on as soon as its
// condition holds.
constexpr int SAFETY_MS = 20000;

// Records are compared as compact text, so member order counts: the expected strings have no
// spaces and keep the order of the input.
QString dumped(const Json& value) {
    return QString::fromStdString(value.dump());
}

}  // namespace

class AppControllerTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void user_record_of_a_login_record_data();
    void user_record_of_a_login_record();
    void login_leads_to_the_main_window();

  private:
    std::unique_ptr<ScriptedServer> server_;
};

void AppControllerTest::init() {
    server_ = std::make_unique<ScriptedServer>();
    QVERIFY(server_->listening());
    // Each test has a new server, so the endpoint must be set again here, before the test makes an
    // App that could send a request.
    zavlo::set_service_endpoint_for_tests(
        {server_->origin() + QStringLiteral("/api"), std::chrono::milliseconds(SAFETY_MS)});
    // Only the request for a code is answered here; a test that logs in through the service
    // scripts the check itself.
    server_->set_default("/api/wx_qr_login.php#create",
                         ScriptedReply::json(R"({"success": true, "data": {"qr_token": "t"}})"));
}

// The workers are shut down while their server still exists; the other order would take it away
// under a running request.
void AppControllerTest::cleanup() {
    zavlo::shutdown_workers();
    server_.reset();
}

// The rule behind the rows: a `user` member that is an object is handed over alone, and in every
// other case the whole record is.
void AppControllerTest::user_record_of_a_login_record_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("user");
    // Both levels carry a nickname, so the row shows that the outer "top" does not leak into the
    // result.
    QTest::newRow("user object")
        << QByteArray(
               R"({"status": "done", "user": {"nickname": "阿依", "avatar": "a"}, "nickname": "top"})")
        << QByteArray(R"({"nickname":"阿依","avatar":"a"})");
    // An empty object still counts as an object: the result is {} and not the whole record.
    QTest::newRow("empty user object")
        << QByteArray(R"({"status": "done", "user": {}})") << QByteArray("{}");
    QTest::newRow("no user member")
        << QByteArray(R"({"status": "done", "nickname": "top", "headimgurl": "h"})")
        << QByteArray(R"({"status":"done","nickname":"top","headimgurl":"h"})");
    QTest::newRow("user is text") << QByteArray(R"({"status": "done", "user": "阿依"})")
                                  << QByteArray(R"({"status":"done","user":"阿依"})");
    QTest::newRow("user is an array") << QByteArray(R"({"user": [1], "nickname": "n"})")
                                      << QByteArray(R"({"user":[1],"nickname":"n"})");
    QTest::newRow("user is null") << QByteArray(R"({"user": null, "nickname": "n"})")
                                  << QByteArray(R"({"user":null,"nickname":"n"})");
}

// Through the controller's own connection to the login window's signal.
void AppControllerTest::user_record_of_a_login_record() {
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, user);
    App app;
    QVERIFY(app.auth->isVisible());
    QVERIFY(!app.main);

    // Emitted by hand, so no scan has to be confirmed by the service. The checks follow without an
    // event loop between, so the controller must open the main window before emit returns.
    emit app.auth->login_success(zavlo::JsonPayload{Json::parse(record.toStdString())});

    QVERIFY(app.main);
    QVERIFY(app.main->isVisible());
    QCOMPARE(dumped(app.main->user_data()), QString::fromUtf8(user));
}

// The whole road through the service: the main window opens while the login window still shows
// its success line, the login window hides 500 ms later and lives on with the controller, and
// destroying the controller takes both windows.
void AppControllerTest::login_leads_to_the_main_window() {
    // Scripted before the App exists, so that even the first check finds the scan confirmed.
    server_->set_default(
        "/api/wx_qr_login.php#check",
        ScriptedReply::json(
            R"({"success": true, "data": {"status": "done", "user": {"nickname": "阿依"}}})"));
    auto app = std::make_unique<App>();
    // A QPointer turns null when its object is destroyed, which lets the end of the test tell a
    // hidden window from a deleted one.
    QPointer<zavlo::WxLoginWindow> login = app->auth.get();
    bool login_visible_with_main = false;
    // Slots run in the order they were connected. The controller connected in making the App, so
    // its slot has already opened the main window when this one looks.
    connect(login, &zavlo::WxLoginWindow::login_success, this,
            [&] { login_visible_with_main = app->main && login->isVisible(); });

    QTRY_VERIFY_WITH_TIMEOUT(app->main, SAFETY_MS);
    QPointer<zavlo::MainWindow> main = app->main.get();
    QVERIFY(main->isVisible());
    QVERIFY(login_visible_with_main);
    QCOMPARE(dumped(main->user_data()), QStringLiteral(R"({"nickname":"阿依"})"));
    QTRY_VERIFY_WITH_TIMEOUT(!login->isVisible(), SAFETY_MS);
    // Hidden, yet not deleted: the controller still owns it.
    QVERIFY(login);
    QVERIFY(main->isVisible());

    app.reset();
    // No event loop runs after the reset, so both windows must be deleted at once, not by a
    // deferred delete.
    QVERIFY(!login);
    QVERIFY(!main);
}

QTEST_MAIN(AppControllerTest)
#include "app_controller_test.moc"
