#pragma once

#include <QImage>
#include <QString>
#include <QThread>

#include "service/json.h"
#include "service/picture_source.h"

namespace zavlo {

// A thread made for one result. Create it without a parent on the GUI thread, keep it in a
// QPointer, connect its own `finished(result)` signal, then start() it. The result arrives
// queued on the GUI thread; afterwards the worker deletes itself, so replacing the owner's
// pointer never cuts a result off. Deleting a worker that still runs asks it to stop and waits.
class OneShotWorker : public QThread {
    Q_OBJECT
  public:
    ~OneShotWorker() override;

  protected:
    OneShotWorker();
    // Called first by each subclass destructor, while run() may still use its members.
    void stop_and_wait();
};

class ApiWorker : public OneShotWorker {
    Q_OBJECT
  public:
    ApiWorker(QString endpoint_name, Json request_data);
    ~ApiWorker() override;

    const QString endpoint;
    const Json data;

  signals:
    // Hides QThread::finished(), so &ApiWorker::finished names this signal only.
    void finished(const zavlo::JsonPayload& reply);

  protected:
    void run() override;
};

class ImageDownloadWorker : public OneShotWorker {
    Q_OBJECT
  public:
    ImageDownloadWorker(QString image_url, PictureSource picture_source);
    ~ImageDownloadWorker() override;

    const QString url;
    // Decides which addresses the picture may come from (download_image).
    const PictureSource source;

  signals:
    // Hides QThread::finished(); a null image on failure or refusal.
    void finished(const QImage& image);

  protected:
    void run() override;
};

// Ends every worker of this process: each running one is asked to abort its request (its
// result then reaches nobody), all threads are waited for, and every worker object is deleted.
// Call it on the GUI thread when a pass ends, before the application object goes; it also runs
// by itself when the application object is destroyed.
void shutdown_workers();

}  // namespace zavlo
