#include "service/workers.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <utility>

#include "service/api_client.h"
#include "service/http_fetch.h"

namespace zavlo {

namespace {

struct Registry {
    QMutex mutex;
    // Holds workers from construction to destruction, so also those not started yet or already
    // ended.
    QSet<OneShotWorker*> live;
    // The application object for which shutdown_workers is registered as a post routine.
    QPointer<QCoreApplication> hooked_app;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

void register_worker(OneShotWorker* worker) {
    Registry& reg = registry();
    QMutexLocker lock(&reg.mutex);
    reg.live.insert(worker);
    QCoreApplication* const app = QCoreApplication::instance();
    // One registration per application object. The QPointer turns null when that object dies, so a
    // later one is hooked even at the same address.
    if (app && reg.hooked_app != app) {
        // Runs from the application object's destructor, so no worker outlives a pass even
        // when the owner forgets to end them.
        reg.hooked_app = app;
        qAddPostRoutine(shutdown_workers);
    }
}

void unregister_worker(OneShotWorker* worker) {
    Registry& reg = registry();
    QMutexLocker lock(&reg.mutex);
    reg.live.remove(worker);
}

}  // namespace

OneShotWorker::OneShotWorker() {
    register_worker(this);
    // Queued behind the result, which the thread emitted before it ended.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

OneShotWorker::~OneShotWorker() {
    stop_and_wait();
    unregister_worker(this);
}

void OneShotWorker::stop_and_wait() {
    if (isRunning()) {
        // This only sets a flag; wait() then blocks until run() returns.
        requestInterruption();
        wait();
    }
}

ApiWorker::ApiWorker(QString endpoint_name, Json request_data)
    : endpoint(std::move(endpoint_name)), data(std::move(request_data)) {}

ApiWorker::~ApiWorker() {
    stop_and_wait();
}

void ApiWorker::run() {
    const ServiceReply reply = api_request(endpoint, data);
    if (!isInterruptionRequested()) emit finished(JsonPayload{reply});
}

ImageDownloadWorker::ImageDownloadWorker(QString image_url, PictureSource picture_source)
    : url(std::move(image_url)), source(picture_source) {}

ImageDownloadWorker::~ImageDownloadWorker() {
    stop_and_wait();
}

void ImageDownloadWorker::run() {
    const QImage image = download_image(url, source);
    if (!isInterruptionRequested()) emit finished(image);
}

void shutdown_workers() {
    QList<QPointer<OneShotWorker>> workers;
    {
        // The lock covers the copying alone. Each destructor below locks the same non-recursive
        // mutex in unregister_worker(), so holding it during the deletes would deadlock.
        Registry& reg = registry();
        QMutexLocker lock(&reg.mutex);
        for (OneShotWorker* worker : std::as_const(reg.live)) workers.append(worker);
    }
    // All are asked before the first wait, so the waits overlap: three workers that need a second
    // each take about one second, not three.
    for (const auto& worker : std::as_const(workers)) worker->requestInterruption();
    for (const auto& worker : std::as_const(workers)) worker->wait();
    for (const auto& worker : std::as_const(workers)) delete worker.data();
}

}  // namespace zavlo
