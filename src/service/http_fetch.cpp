#include "service/http_fetch.h"

#include <QBuffer>
#include <QImageReader>

#include "service/http_exchange.h"
#include "service/service_endpoint.h"

namespace zavlo {

std::optional<QByteArray> plain_get(const QUrl& url, std::chrono::milliseconds timeout) {
    HttpExchange exchange;
    exchange.url = url;
    exchange.headers = {{"User-Agent", "Mozilla/5.0"}};
    exchange.timeout = timeout;
    HttpOutcome outcome = perform_exchange(exchange);
    if (outcome.stage != HttpOutcome::Stage::Replied || !outcome.is_success_status() ||
        !outcome.body_complete) {
        return std::nullopt;
    }
    return std::move(outcome.body);
}

QImage decode_image(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

QImage download_image(const QString& url) {
    const auto bytes = plain_get(QUrl(url), service_endpoint().request_timeout);
    if (!bytes) return {};
    return decode_image(*bytes);
}

}  // namespace zavlo
