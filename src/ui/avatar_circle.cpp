/*
 * Scales a picture, crops it to a centred square and paints it as a disc on a transparent square.
 */
#include "ui/avatar_circle.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace zavlo {

QPixmap make_circular_avatar(const QImage& picture) {
    // Expanding makes the shorter side exactly AVATAR_SIDE, so at most one side needs cropping. A
    // picture twice as wide as high loses half of AVATAR_SIDE at each end.
    QPixmap scaled = QPixmap::fromImage(picture).scaled(
        AVATAR_SIDE, AVATAR_SIDE, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Centre crop; an odd surplus leaves its extra pixel on the right or at the bottom.
    if (scaled.width() > AVATAR_SIDE) {
        scaled = scaled.copy((scaled.width() - AVATAR_SIDE) / 2, 0, AVATAR_SIDE, AVATAR_SIDE);
    } else if (scaled.height() > AVATAR_SIDE) {
        scaled = scaled.copy(0, (scaled.height() - AVATAR_SIDE) / 2, AVATAR_SIDE, AVATAR_SIDE);
    }

    QPixmap circle(AVATAR_SIDE, AVATAR_SIDE);
    // A new pixmap has undefined contents, which would show in the corners.
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QBrush(scaled));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, AVATAR_SIDE, AVATAR_SIDE);
    painter.end();
    return circle;
}

}  // namespace zavlo
