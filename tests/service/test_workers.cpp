// The worker threads: results arrive on the GUI thread in the order in which they come, each
// worker goes away by itself after delivering, and ending the workers while a request is stalled
// returns quickly, delivers nothing and crashes nothing.
#include <QBuffer>
#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>
#include <type_traits>

#include "build_settings.h"
#include "scripted_server.h"
#include "service/service_endpoint.h"
#include "service/service_reply.h"
#include "service/workers.h"
#include "support/json_in_tests.h"
#include "test_main.h"

using zavlo::ApiWorker;
using zavlo::ImageDownloadWorker;
using zavlo::Json;
using zavlo::JsonPayload;
using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;
using zavlo::test::ServerTls;

// Connecting to &Worker::finished picks the worker's own one-argument signal.
static_assert(
    std::is_same_v<decltype(&ApiWorker::finished), void (ApiWorker::*)(const JsonPayload&)>);
static_assert(std::is_same_v<decltype(&ImageDownloadWorker::finished),
                             void (ImageDownloadWorker::*)(const QImage&)>);

namespace {

// Serves both as the client's request time-out and as the longest wait of the QTRY checks.
constexpr int NORMAL_TIMEOUT_MS = 20000;
// Far beyond any wait of the tests: only an abort can end a stalled request in time.
constexpr int STALLED_REQUEST_TIMEOUT_MS = 600000;
// Must equal the path that the client builds from the base URL ending in /api and the script name
// given to ApiWorker; otherwise the scripted replies wouldn't be found.
const QByteArray LOGIN_PATH = "/api/wx_qr_login.php";

// Changes a setting shared by the whole process. Each test calls it before creating its workers,
// and cleanup() puts the normal endpoint back.
void point_client_at(const QString& api_base_url, int timeout_ms) {
    zavlo::set_service_endpoint_for_tests({api_base_url, std::chrono::milliseconds(timeout_ms)});
}

// The message is what tells one reply from another once it has arrived.
ScriptedReply message_reply(const char* message) {
    Json reply = Json::object();
    reply["success"] = true;
    reply["message"] = message;
    return ScriptedReply::json(QByteArray::fromStdString(reply.dump()));
}

// The side length marks the picture: a reply made with 8 arrives as an image of 8 by 8. The fill
// is needed because a new QImage has uninitialised pixels.
ScriptedReply png_reply(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return ScriptedReply::bytes(bytes, "image/png");
}

bool on_gui_thread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

class WorkersTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this after each test function, including one that a failed check left early.
    // The workers are ended before the endpoint changes back. After the shutdown test this is a
    // second call in a row, so shutdown_workers() must also cope with having no workers left.
    void cleanup() {
        zavlo::shutdown_workers();
        zavlo::set_service_endpoint_for_tests(
            {QString::fromUtf8(zavlo::API_BASE_URL), zavlo::DEFAULT_REQUEST_TIMEOUT});
    }

    // The owner keeps only the newest worker; the replaced one still delivers, and the results
    // reach the handler in the order in which they arrive.
    void api_workers_deliver_in_order_of_arrival() {
        ScriptedServer server({.tls = ServerTls::Trusted});
        // Queued replies go out in order: the first request is held open and the second is
        // answered at once.
        server.enqueue(LOGIN_PATH, ScriptedReply::held());
        server.enqueue(LOGIN_PATH, message_reply("second"));
        point_client_at(server.url("/api"), NORMAL_TIMEOUT_MS);

        QObject owner;
        QStringList arrived;
        bool all_on_gui_thread = true;
        QPointer<ApiWorker> newest;
        QList<QPointer<ApiWorker>> started;
        // Each call overwrites newest, so the earlier worker is then known only through started.
        // The QPointers there own nothing; they turn null when a worker is deleted, which the last
        // check relies on.
        const auto start_check = [&] {
            newest = new ApiWorker(QStringLiteral("wx_qr_login.php"),
                                   Json::parse(R"({"action": "check", "qr_token": 7})"));
            QObject::connect(newest, &ApiWorker::finished, &owner, [&](const JsonPayload& reply) {
                // Once false, the flag stays false, so a single delivery on the wrong thread is
                // enough to fail the test.
                all_on_gui_thread = all_on_gui_thread && on_gui_thread();
                arrived << zavlo::text_member(reply.value, "message", QStringLiteral("?"));
            });
            started << newest;
            newest->start();
        };

        start_check();
        // The first request must have reached the server before the second worker starts.
        // Otherwise the two threads would race and the second worker could be given the held
        // reply.
        QVERIFY(server.wait_for_requests(1));
        start_check();
        QTRY_COMPARE_WITH_TIMEOUT(arrived, QStringList{"second"}, NORMAL_TIMEOUT_MS);
        // Released only after "second" has arrived, so the order of arrival is the reverse of the
        // order of starting. Results sorted by start would fail the next check.
        server.release_held(LOGIN_PATH, message_reply("first"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived, (QStringList{"second", "first"}), NORMAL_TIMEOUT_MS);
        QVERIFY(all_on_gui_thread);
        // Each worker deletes itself once its result is delivered.
        QTRY_VERIFY_WITH_TIMEOUT(started.at(0).isNull() && started.at(1).isNull(),
                                 NORMAL_TIMEOUT_MS);
    }

    void image_workers_deliver_in_order_of_arrival() {
        ScriptedServer server({.tls = ServerTls::Trusted});
        server.enqueue("/qr.png", ScriptedReply::held());
        server.enqueue("/qr.png", png_reply(8));
        point_client_at(server.url("/api"), NORMAL_TIMEOUT_MS);

        QObject owner;
        QList<QSize> arrived;
        QList<QPointer<ImageDownloadWorker>> started;
        const auto start_fetch = [&] {
            auto* worker =
                new ImageDownloadWorker(server.url("/qr.png"), zavlo::PictureSource::QrCode);
            // With owner as the context object the handler runs on owner's thread, and the
            // connection ends with owner. A test that returns early therefore leaves no handler
            // pointing at its dead local variables.
            QObject::connect(worker, &ImageDownloadWorker::finished, &owner,
                             [&](const QImage& image) { arrived << image.size(); });
            started << worker;
            worker->start();
        };

        start_fetch();
        QVERIFY(server.wait_for_requests(1));
        start_fetch();
        QTRY_COMPARE_WITH_TIMEOUT(arrived, QList<QSize>{QSize(8, 8)}, NORMAL_TIMEOUT_MS);
        server.release_held("/qr.png", png_reply(16));
        QTRY_COMPARE_WITH_TIMEOUT(arrived, (QList<QSize>{QSize(8, 8), QSize(16, 16)}),
                                  NORMAL_TIMEOUT_MS);
        // QTRY keeps processing events while it waits, which gives deferred deletions the chance
        // to run; a plain QVERIFY could look too early.
        QTRY_VERIFY_WITH_TIMEOUT(started.at(0).isNull() && started.at(1).isNull(),
                                 NORMAL_TIMEOUT_MS);
    }

    void failures_are_delivered_as_results() {
        // With no listener on this port the connection fails, and both workers must still emit
        // finished: the API worker with an ordinary reply object, the download with a null image.
        const quint16 closed_port = zavlo::test::unused_port();
        point_client_at(QStringLiteral("https://127.0.0.1:%1/api").arg(closed_port),
                        NORMAL_TIMEOUT_MS);

        QObject owner;
        QList<Json> replies;
        QList<QImage> images;
        auto* api = new ApiWorker(QStringLiteral("wx_qr_login.php"),
                                  Json::parse(R"({"action": "create"})"));
        QObject::connect(api, &ApiWorker::finished, &owner,
                         [&](const JsonPayload& reply) { replies << reply.value; });
        auto* fetch =
            new ImageDownloadWorker(QStringLiteral("https://127.0.0.1:%1/a.png").arg(closed_port),
                                    zavlo::PictureSource::QrCode);
        QObject::connect(fetch, &ImageDownloadWorker::finished, &owner,
                         [&](const QImage& image) { images << image; });
        api->start();
        fetch->start();

        // The two workers run in parallel and may finish in either order, so only the sum of their
        // results is awaited.
        QTRY_COMPARE_WITH_TIMEOUT(replies.size() + images.size(), 2, NORMAL_TIMEOUT_MS);
        QCOMPARE(replies.first(), Json::parse(R"({"success": false, "message": "网络连接失败"})"));
        QVERIFY(images.first().isNull());
    }

    void shutdown_aborts_stalled_requests() {
        ScriptedServer server({.tls = ServerTls::Trusted});
        server.set_default(LOGIN_PATH, ScriptedReply::held());
        server.set_default("/qr.png", ScriptedReply::held());
        point_client_at(server.url("/api"), STALLED_REQUEST_TIMEOUT_MS);

        QObject owner;
        int delivered = 0;
        // Held through QPointer so that the test can see, after the shutdown, whether the object
        // still exists.
        QPointer<ApiWorker> api = new ApiWorker(QStringLiteral("wx_qr_login.php"),
                                                Json::parse(R"({"action": "create"})"));
        QObject::connect(api, &ApiWorker::finished, &owner, [&] { ++delivered; });
        QPointer<ImageDownloadWorker> fetch =
            new ImageDownloadWorker(server.url("/qr.png"), zavlo::PictureSource::QrCode);
        QObject::connect(fetch, &ImageDownloadWorker::finished, &owner, [&] { ++delivered; });
        // This worker never runs, so it makes no request and no result will ever trigger its
        // deletion. Only the shutdown can remove it.
        QPointer<ApiWorker> never_started =
            new ApiWorker(QStringLiteral("wx_qr_login.php"), Json());
        api->start();
        fetch->start();
        // Two requests, not three, since one worker isn't started. Waiting for them makes sure
        // that the shutdown meets both workers in the middle of a request.
        QVERIFY(server.wait_for_requests(2));

        QElapsedTimer clock;
        clock.start();
        // The bound checked below is 600000 / 10 = 60000 ms, so a shutdown that sat out the
        // request time-out would fail clearly.
        zavlo::shutdown_workers();
        // A safety bound far below the request's own time-out, not a measurement.
        QVERIFY(clock.elapsed() < STALLED_REQUEST_TIMEOUT_MS / 10);
        // No events are processed between the shutdown and these checks, so the workers must
        // already be deleted when the call returns; a deferred deletion would fail.
        QVERIFY(api.isNull());
        QVERIFY(fetch.isNull());
        QVERIFY(never_started.isNull());

        // A result queued for owner would be delivered here, as owner is still alive. Without
        // these two calls the count would be zero merely because no handler had a chance to run.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);
    }

    void deleting_a_running_worker_waits_for_its_thread() {
        ScriptedServer server({.tls = ServerTls::Trusted});
        server.set_default("/avatar.png", ScriptedReply::held());
        point_client_at(server.url("/api"), STALLED_REQUEST_TIMEOUT_MS);

        QObject owner;
        int delivered = 0;
        auto* worker =
            new ImageDownloadWorker(server.url("/avatar.png"), zavlo::PictureSource::QrCode);
        QObject::connect(worker, &ImageDownloadWorker::finished, &owner, [&] { ++delivered; });
        worker->start();
        QVERIFY(server.wait_for_requests(1));
        // Qt ends the program when a QThread is destroyed while its thread runs, so the destructor
        // has to stop the held request and wait for the thread first. The wait for the request
        // above makes sure that the thread is busy at this point.
        delete worker;

        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);
    }
};

ZAVLO_NETWORK_TEST_MAIN(WorkersTest)
#include "test_workers.moc"
