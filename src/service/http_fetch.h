#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

#include "service/body_limits.h"
#include "service/picture_source.h"

namespace zavlo {

struct PlainGet {
    QUrl url;
    std::chrono::milliseconds timeout;  // each network wait
    std::optional<std::chrono::milliseconds> overall_limit;
    qint64 max_body_bytes = PICTURE_MAX_BYTES;
    // Asked before each connection, see HttpExchange::may_connect.
    std::function<bool(const QUrl&, const QHostAddress&)> may_connect;
};

// GET with the single header User-Agent "Mozilla/5.0". Only http and https addresses are
// fetched; the body is returned for a 2xx reply that arrived whole and within its size cap,
// nothing otherwise. Blocks the calling thread.
std::optional<QByteArray> plain_get(const PlainGet& get);
std::optional<QByteArray> plain_get(
    const QUrl& url, std::chrono::milliseconds timeout,
    std::optional<std::chrono::milliseconds> overall_limit = std::nullopt);

// A picture fetched with plain_get (the service's request time-out and exchange limit, the
// picture size cap, and the addresses `source` allows) and decoded from memory, its format
// recognised from the content alone. A null image on any failure or refusal. Blocks.
QImage download_image(const QString& url, PictureSource source);

// Decodes a picture from memory by its content, whatever its name or declared type says.
QImage decode_image(const QByteArray& bytes);

}  // namespace zavlo
