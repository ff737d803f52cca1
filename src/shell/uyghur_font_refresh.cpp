/*
 * Asks the server, with the validators kept beside the cached font, whether that copy is still
 * current, and rewrites the cache only for a complete body that begins like a font. The worker
 * does this once on its own thread and emits the outcome. UYGHUR_FONT is not touched here.
 */
#include "shell/uyghur_font_refresh.h"

#include <utility>

#include "service/http_exchange.h"
#include "shell/uyghur_font_cache.h"
#include "shell/uyghur_font_limits.h"

namespace zavlo {

FontRefresh refresh_cached_font(const QUrl& font_url, std::chrono::milliseconds limit,
                                const QString& cache_dir) {
    const std::optional<CachedFont> kept = read_cached_font(cache_dir);
    HttpExchange exchange;
    exchange.url = font_url;
    exchange.headers = {{"User-Agent", "Mozilla/5.0"}};
    if (kept && !kept->etag.isEmpty()) exchange.headers.append({"If-None-Match", kept->etag});
    if (kept && !kept->last_modified.isEmpty())
        exchange.headers.append({"If-Modified-Since", kept->last_modified});
    exchange.timeout = limit;
    exchange.overall_limit = limit;
    exchange.max_body_bytes = UYGHUR_FONT_MAX_BYTES;
    const HttpOutcome outcome = perform_exchange(exchange);
    if (outcome.stage != HttpOutcome::Stage::Replied) return FontRefresh::Failed;
    // A 304 brings no body to keep, so it counts as an answer only when a kept copy was read
    // above.
    if (outcome.status == 304 && kept) return FontRefresh::Unchanged;
    if (!outcome.is_success_status() || !outcome.body_complete || !looks_like_font(outcome.body))
        return FontRefresh::Failed;
    const CachedFont fresh{outcome.body, outcome.header("ETag"), outcome.header("Last-Modified")};
    return write_cached_font(cache_dir, fresh) ? FontRefresh::Replaced : FontRefresh::Failed;
}

FontRefreshWorker::FontRefreshWorker(QUrl font_url, std::chrono::milliseconds limit,
                                     QString cache_dir)
    : font_url_(std::move(font_url)), limit_(limit), cache_dir_(std::move(cache_dir)) {}

FontRefreshWorker::~FontRefreshWorker() {
    // Done here rather than left to the base class: run() reads this class's members, which are
    // destroyed before a base destructor runs.
    stop_and_wait();
}

void FontRefreshWorker::run() {
    const FontRefresh outcome = refresh_cached_font(font_url_, limit_, cache_dir_);
    if (!isInterruptionRequested()) emit finished(outcome);
}

}  // namespace zavlo
