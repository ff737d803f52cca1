/*
 * Plays a pass by calling step() from a repeating timer, and scripts the local service that such a
 * pass talks to. The server starts with replies that leave a login waiting; confirmed_scan()
 * builds the check reply that ends the wait.
 */
#include "pass_driver.h"

#include <QCoreApplication>

namespace zavlo::testing {

PassDriver::PassDriver(int safety_ms, std::function<void()> on_timeout) : QObject(qApp) {
    connect(&tick_, &QTimer::timeout, this, [this] { step(); });
    tick_.start(20);
    // With this as context, a driver destroyed early takes the pending timeout with it.
    QTimer::singleShot(safety_ms, this, [on_timeout = std::move(on_timeout)] {
        on_timeout();
        QCoreApplication::exit(99);
    });
}

std::unique_ptr<test::ScriptedServer> pass_service(const test::ScriptedReply& font) {
    auto server =
        std::make_unique<test::ScriptedServer>(test::ScriptedServer::Options{.port = 47801});
    server->set_default("/UKIJBasma.ttf", font);
    server->set_default("/api/wx_qr_login.php#create",
                        test::ScriptedReply::json(R"({"success": true, "data": {"qr_token": 5}})"));
    server->set_default("/api/wx_qr_login.php#check",
                        test::ScriptedReply::json(R"({"success": true, "data": {}})"));
    return server;
}

// Pass 2 gives the nickname "pass2".
test::ScriptedReply confirmed_scan(int pass) {
    return test::ScriptedReply::json(R"({"success": true, "data": {"status": "done", "user": )"
                                     R"({"nickname": "pass)" +
                                     QByteArray::number(pass) + R"("}}})");
}

}  // namespace zavlo::testing
