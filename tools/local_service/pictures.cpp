/*
 * Draws the service's pictures in memory and encodes them as PNG. Both drawing functions return a
 * QImage, which png_bytes() turns into bytes. A text that cannot be encoded gives a null image,
 * and that in turn gives empty bytes, so a caller can test for failure at either step. No state is
 * kept between calls.
 */
#include "local_service/pictures.h"

#include <qrencode.h>

#include <QBuffer>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <memory>

namespace zavlo::local_service {
namespace {

constexpr int QUIET_ZONE_MODULES = 4;
constexpr int TARGET_WIDTH_PX = 300;

// The code is allocated by the C library, so it has to go back through QRcode_free and not delete.
struct QrCodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QImage qr_image(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that holds the text.
    const std::unique_ptr<QRcode, QrCodeDeleter> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M));
    if (!code) return {};

    const int modules = code->width;
    const int total_modules = modules + 2 * QUIET_ZONE_MODULES;
    // Whole pixels per module keep the edges sharp, so the width only comes near the target. 25
    // modules make 33 with the quiet zone, 300 / 33 gives 9 px each, and the image is 297 px wide.
    // The largest symbol, 177 modules, makes 185; 300 / 185 gives 1, which is raised to 2, for 370
    // px.
    const int module_px = std::max(2, TARGET_WIDTH_PX / total_modules);
    QImage image(total_modules * module_px, total_modules * module_px, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int row = 0; row < modules; ++row) {
        for (int column = 0; column < modules; ++column) {
            // The lowest bit of each module byte says whether it is dark.
            if ((code->data[row * modules + column] & 1) == 0) continue;
            painter.fillRect((column + QUIET_ZONE_MODULES) * module_px,
                             (row + QUIET_ZONE_MODULES) * module_px, module_px, module_px,
                             Qt::black);
        }
    }
    return image;
}

QImage avatar_image() {
    constexpr int SIZE = 132;
    QImage image(SIZE, SIZE, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient background(SIZE / 2.0, SIZE / 3.0, SIZE);
    background.setColorAt(0, QColor("#7C3AED"));
    background.setColorAt(1, QColor("#1E1B4B"));
    painter.fillRect(image.rect(), background);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#F5D0FE"));
    painter.drawEllipse(QRectF(SIZE * 0.32, SIZE * 0.16, SIZE * 0.36, SIZE * 0.36));
    // The shoulders reach from about y = 77 to 158, so the lower edge of the picture cuts them
    // off.
    painter.drawEllipse(QRectF(SIZE * 0.14, SIZE * 0.58, SIZE * 0.72, SIZE * 0.62));
    return image;
}

QByteArray png_bytes(const QImage& image) {
    if (image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace zavlo::local_service
