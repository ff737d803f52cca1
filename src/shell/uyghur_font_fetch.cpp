#include <QFontDatabase>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include "build_settings.h"
#include "service/http_exchange.h"
#include "shell/uyghur_font.h"
#include "shell/uyghur_font_cache.h"
#include "shell/uyghur_font_limits.h"
#include "shell/uyghur_font_refresh.h"

namespace zavlo {

namespace {

// Registers the bytes as an application font; its first family, or nothing when they are no font.
std::optional<QString> register_font(const QByteArray& bytes) {
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id < 0) return std::nullopt;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return std::nullopt;
    return families.first();
}

// The blocking fetch of a first start: a plain GET, nothing of the program's own but the
// browser-like user agent.
HttpOutcome fetch_font(const QUrl& font_url, std::chrono::milliseconds limit) {
    HttpExchange exchange;
    exchange.url = font_url;
    exchange.headers = {{"User-Agent", "Mozilla/5.0"}};
    exchange.timeout = limit;
    exchange.overall_limit = limit;
    exchange.max_body_bytes = UYGHUR_FONT_MAX_BYTES;
    return perform_exchange(exchange);
}

}  // namespace

void load_uyghur_font(const QUrl& font_url, std::chrono::milliseconds limit,
                      const QString& cache_dir) {
    if (!cache_dir.isEmpty()) {
        if (const std::optional<CachedFont> kept = read_cached_font(cache_dir)) {
            if (const std::optional<QString> family = register_font(kept->bytes)) {
                UYGHUR_FONT = *family;
                auto* refresh = new FontRefreshWorker(font_url, limit, cache_dir);
                refresh->start();
                return;
            }
            // A damaged copy is passed over; the fetch below replaces it.
        }
    }

    const HttpOutcome outcome = fetch_font(font_url, limit);
    if (outcome.stage != HttpOutcome::Stage::Replied || !outcome.is_success_status() ||
        !outcome.body_complete) {
        // The network failed or the fetch ran out of time: fall back to the default family, even
        // if an earlier pass found one.
        UYGHUR_FONT = QString::fromLatin1(DEFAULT_UYGHUR_FONT);
        return;
    }
    const std::optional<QString> family = register_font(outcome.body);
    if (!family) return;  // not a font: keep whatever family we had
    UYGHUR_FONT = *family;
    if (!cache_dir.isEmpty()) {
        // A cache that cannot be written only costs the next start this same wait.
        write_cached_font(cache_dir,
                          {outcome.body, outcome.header("ETag"), outcome.header("Last-Modified")});
    }
}

void load_uyghur_font() {
    load_uyghur_font(QUrl(QString::fromUtf8(FONT_URL)), UYGHUR_FONT_TIMEOUT,
                     default_font_cache_dir());
}

}  // namespace zavlo
