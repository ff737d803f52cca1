// The service client against the real local service over loopback: on Windows the client is the
// Windows build (under Wine here) and the service the build machine's own program, so that the
// whole login road crosses the real sockets of both sides.
#include <QGuiApplication>
#include <QtTest>

#include "build_settings.h"
#include "login/login_protocol.h"
#include "service/api_client.h"
#include "service/http_fetch.h"
#include "service/service_reply.h"

using zavlo::Json;

namespace {

// The service confirms each code by itself a moment after its picture was fetched; this is only a
// safety net.
constexpr auto CONFIRM_SAFETY = std::chrono::seconds(60);

Json login_request(const Json& data) {
    return zavlo::api_request(QString::fromLatin1(zavlo::LOGIN_ENDPOINT), data);
}

}  // namespace

class LocalServiceClientTest : public QObject {
    Q_OBJECT

  private slots:
    // A new code comes with its picture, and polling it as the login window does ends in the
    // user's record.
    void code_is_created_shown_and_confirmed() {
        const Json created = login_request(zavlo::create_request());
        QVERIFY2(zavlo::holds_value(created, "success"), created.dump().c_str());
        const Json data = zavlo::object_member(created, "data");
        QVERIFY(data.contains("qr_token"));
        const QString picture = zavlo::text_member(data, "qr_image_url", QString());
        QVERIFY(picture.startsWith(QLatin1String(zavlo::SERVICE_ORIGIN) + '/'));

        const QImage image = zavlo::download_image(picture, zavlo::PictureSource::QrCode);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 21 && image.width() == image.height());

        QString status;
        Json checked;
        QDeadlineTimer deadline(CONFIRM_SAFETY);
        while (status != QLatin1String("done") && !deadline.hasExpired()) {
            // A tenth of the login window's pace: the service confirms within a fraction of a
            // second.
            if (!status.isEmpty()) QTest::qWait(zavlo::LOGIN_POLL_INTERVAL_MS / 10);
            checked = login_request(zavlo::check_request(data["qr_token"]));
            QVERIFY2(zavlo::holds_value(checked, "success"), checked.dump().c_str());
            status = zavlo::text_member(zavlo::object_member(checked, "data"), "status", {});
            QVERIFY2(status == "waiting" || status == "scanned" || status == "done",
                     qPrintable(status));
        }
        QCOMPARE(status, QStringLiteral("done"));
        const Json user = zavlo::object_member(zavlo::object_member(checked, "data"), "user");
        QCOMPARE(zavlo::text_member(user, "nickname", {}), QStringLiteral("直播主播"));
    }

    // Refusals arrive as the service words them, in Chinese, through the client's UTF-8 path.
    void refusals_keep_the_service_message() {
        Json unknown = Json::object();
        unknown["action"] = "refresh";
        const Json refused = login_request(unknown);
        QVERIFY(!zavlo::holds_value(refused, "success"));
        QCOMPARE(zavlo::text_member(refused, "message", {}), QStringLiteral("未知操作"));

        const Json no_token = login_request(zavlo::check_request(Json()));
        QVERIFY(!zavlo::holds_value(no_token, "success"));
        QCOMPARE(zavlo::text_member(no_token, "message", {}), QStringLiteral("缺少 qr_token"));
    }
};

int main(int argc, char** argv) {
    // Pictures are decoded with Qt's image plugins.
    QGuiApplication app(argc, argv);
    LocalServiceClientTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "local_service_client_test.moc"
