// Serves the login endpoint and the font on 127.0.0.1:<port>, misbehaving in one way:
//   endless  the create reply never ends
//   dribble  codes are created at once; each check reply comes one byte every 10 s
//   picture  the code's picture is 300 MB
//   font     the font is 300 MB
// Runs until it is killed.
#include <QCoreApplication>
#include <QTextStream>
#include <chrono>

#include "scripted_server.h"

using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: hostile_server endless|dribble|picture|font PORT\n";
        return 2;
    }
    const QString mode = args[1];
    ScriptedServer server({.port = static_cast<quint16>(args[2].toUInt())});
    if (!server.listening()) return 1;
    constexpr qint64 HUGE_BYTES = 300LL * 1024 * 1024;
    const QByteArray create = "/api/wx_qr_login.php#create";
    const QByteArray check = "/api/wx_qr_login.php#check";
    const QByteArray code = R"({"success": true, "data": {"qr_token": "t", "qr_image_url": ")" +
                            server.url("/qr.png").toUtf8() + "\"}}";
    server.set_default(create, ScriptedReply::json(code));
    server.set_default(check, ScriptedReply::json(R"({"success": true, "data": {}})"));
    server.set_default("/UKIJBasma.ttf", ScriptedReply::bytes("gone", "text/plain", 404));
    if (mode == QLatin1String("endless")) {
        server.set_default(
            create, ScriptedReply::generated_body(ScriptedReply::ENDLESS, "application/json"));
    } else if (mode == QLatin1String("dribble")) {
        server.set_default(
            check, ScriptedReply::trickled(QByteArray(100000, ' ') + "{}", "application/json",
                                           std::chrono::seconds(10)));
    } else if (mode == QLatin1String("picture")) {
        server.set_default("/qr.png", ScriptedReply::generated_body(HUGE_BYTES, "image/png"));
    } else if (mode == QLatin1String("font")) {
        server.set_default("/UKIJBasma.ttf", ScriptedReply::generated_body(HUGE_BYTES, "font/ttf"));
    } else {
        return 2;
    }
    return app.exec();
}
