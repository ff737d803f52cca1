#include "service/http_fetch.h"

#include <QBuffer>
#include <QImageReader>

#include "service/http_exchange.h"
#include "service/service_endpoint.h"

namespace zavlo {

std::optional<QByteArray> plain_get(const PlainGet& get) {
    HttpExchange exchange;
    exchange.url = get.url;
    exchange.headers = {{"User-Agent", "Mozilla/5.0"}};
    exchange.timeout = get.timeout;
    exchange.overall_limit = get.overall_limit;
    exchange.max_body_bytes = get.max_body_bytes;
    exchange.may_connect = get.may_connect;
    HttpOutcome outcome = perform_exchange(exchange);
    if (outcome.stage != HttpOutcome::Stage::Replied || !outcome.is_success_status() ||
        !outcome.body_complete) {
        return std::nullopt;
    }
    return std::move(outcome.body);
}

std::optional<QByteArray> plain_get(const QUrl& url, std::chrono::milliseconds timeout,
                                    std::optional<std::chrono::milliseconds> overall_limit) {
    return plain_get(PlainGet{.url = url,
                              .timeout = timeout,
                              .overall_limit = overall_limit,
                              .max_body_bytes = PICTURE_MAX_BYTES,
                              .may_connect = {}});
}

namespace {

QImage read_image(const QByteArray& bytes, const QByteArray& format) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(format.isEmpty());
    return reader.read();
}

}  // namespace

QImage decode_image(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    QImage image = read_image(bytes, {});
    // TGA has no signature at its start, and a plain one (no image id, no colour map) begins
    // like a Windows cursor, so the content sniffing hands it to the cursor reader. The TGA
    // reader, which reads only TGA 2.0 files, is asked when the bytes end with that footer.
    static const QByteArray tga_footer("TRUEVISION-XFILE.", 18);
    if (image.isNull() && bytes.endsWith(tga_footer)) image = read_image(bytes, "tga");
    return image;
}

QImage download_image(const QString& url, PictureSource source) {
    const ServiceEndpoint endpoint = service_endpoint();
    const auto bytes = plain_get(PlainGet{
        .url = QUrl(url),
        .timeout = endpoint.request_timeout,
        .overall_limit = endpoint.exchange_limit,
        .max_body_bytes = PICTURE_MAX_BYTES,
        .may_connect =
            [source](const QUrl& to, const QHostAddress& address) {
                return may_fetch_picture(source, to, address);
            },
    });
    if (!bytes) return {};
    return decode_image(*bytes);
}

}  // namespace zavlo
