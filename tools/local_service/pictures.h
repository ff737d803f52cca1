// Pictures the service hands out: QR codes and the user's avatar, made in memory.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace zavlo::local_service {

// A QR code of `text` with its 4-module quiet zone, black on white, about 300 px wide.
// Null when the text does not fit in a QR code.
QImage qr_image(const QString& text);

// A round-faced placeholder portrait, 132 x 132.
QImage avatar_image();

// The image as PNG bytes; empty for a null image.
QByteArray png_bytes(const QImage& image);

}  // namespace zavlo::local_service
