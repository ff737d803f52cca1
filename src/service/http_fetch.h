#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace zavlo {

// GET with the single header User-Agent "Mozilla/5.0". Only http and https addresses are
// fetched; the body is returned for a 2xx reply that arrived whole, nothing otherwise.
// `timeout` bounds each network wait and `overall_limit`, when set, the whole fetch. Blocks the
// calling thread.
std::optional<QByteArray> plain_get(
    const QUrl& url, std::chrono::milliseconds timeout,
    std::optional<std::chrono::milliseconds> overall_limit = std::nullopt);

// A picture fetched with plain_get (the service's request time-out) and decoded from memory,
// its format recognised from the content alone. A null image on any failure. Blocks.
QImage download_image(const QString& url);

// Decodes a picture from memory by its content, whatever its name or declared type says.
QImage decode_image(const QByteArray& bytes);

}  // namespace zavlo
