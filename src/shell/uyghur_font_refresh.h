#pragma once

#include <QString>
#include <QUrl>
#include <chrono>

#include "service/workers.h"

namespace zavlo {

enum class FontRefresh {
    Unchanged,  // the server says the kept copy is current
    Replaced,   // a new copy came and is kept
    Failed,     // no usable answer (network, status, not a font, or the cache could not be written)
};

// Asks the server whether the font kept in `cache_dir` changed, with the validators it sent with
// that copy, and keeps a new copy when one comes. The kept copy stays on every failure. Blocks the
// calling thread, which needs a Qt event dispatcher; `limit` bounds each wait and the whole fetch.
FontRefresh refresh_cached_font(const QUrl& font_url, std::chrono::milliseconds limit,
                                const QString& cache_dir);

// refresh_cached_font() on a thread of its own, for the next start: the pass that starts it uses
// the kept copy already. shutdown_workers() cuts it off when the pass ends.
class FontRefreshWorker : public OneShotWorker {
    Q_OBJECT
  public:
    FontRefreshWorker(QUrl font_url, std::chrono::milliseconds limit, QString cache_dir);
    ~FontRefreshWorker() override;

  signals:
    // Hides QThread::finished().
    void finished(zavlo::FontRefresh outcome);

  protected:
    void run() override;

  private:
    const QUrl font_url_;
    const std::chrono::milliseconds limit_;
    const QString cache_dir_;
};

}  // namespace zavlo
