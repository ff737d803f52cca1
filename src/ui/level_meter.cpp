#include "ui/level_meter.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

namespace zavlo {

namespace {

// The theme's trough: the colours and radii of its progress bar.
const QColor TROUGH(0x11, 0x11, 0x16);
const QColor TROUGH_BORDER(0x2D, 0x2B, 0x36);
constexpr qreal TROUGH_RADIUS = 3.0;
constexpr qreal FILL_RADIUS = 2.0;
constexpr int BORDER_WIDTH = 1;

}  // namespace

LevelMeter::LevelMeter(MeterFill fill, QColor surround, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), surround_(surround) {
    // Every pixel is painted below, so Qt need not paint the card behind the bar first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool LevelMeter::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Polishing by a style sheet whose background reaches the bar (the card list's transparent
    // one) marks it see-through again, and each tick would then repaint the card and everything
    // behind it, about two thirds of the window's work while the engine runs.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

void LevelMeter::setValue(int value) {
    value = std::clamp(value, MINIMUM, MAXIMUM);
    if (value == value_) return;
    value_ = value;
    // At once, as QProgressBar does: a deferred update is posted to the event loop and wakes it
    // a second time per meter tick (a write and a read of its wake-up descriptor), which cost
    // about as much as painting the bar.
    repaint();
}

QSize LevelMeter::sizeHint() const {
    return {100, HEIGHT};
}

void LevelMeter::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // A copy is exact only where the bar's device pixels fall on the window's: a whole scale and
    // a whole offset. Between them (a scale of 125 %, say) the bar is drawn afresh each time.
    const QTransform& place = painter.deviceTransform();
    const qreal scale = place.m11();
    const bool whole = place.type() <= QTransform::TxScale && place.m22() == scale &&
                       scale == std::round(scale) && scale >= 1 &&
                       place.dx() == std::round(place.dx()) && place.dy() == std::round(place.dy());
    if (!whole) return draw(painter, value_);
    if (size() != frames_size_ || scale != frames_scale_) {
        frames_.fill(QImage());
        frames_size_ = size();
        frames_scale_ = scale;
    }
    QImage& frame = frames_[std::size_t(value_)];
    if (frame.isNull()) {
        frame = QImage(size() * scale, QImage::Format_RGB32);
        frame.setDevicePixelRatio(scale);
        QPainter on_frame(&frame);
        draw(on_frame, value_);
    }
    painter.drawImage(0, 0, frame);
}

void LevelMeter::draw(QPainter& painter, int value) const {
    painter.fillRect(rect(), surround_);
    painter.setRenderHint(QPainter::Antialiasing);

    const qreal half_border = BORDER_WIDTH / 2.0;
    painter.setPen(QPen(TROUGH_BORDER, BORDER_WIDTH));
    painter.setBrush(TROUGH);
    painter.drawRoundedRect(
        QRectF(rect()).adjusted(half_border, half_border, -half_border, -half_border),
        TROUGH_RADIUS, TROUGH_RADIUS);

    const QRect inside = rect().adjusted(BORDER_WIDTH, BORDER_WIDTH, -BORDER_WIDTH, -BORDER_WIDTH);
    const int fill_width = int(qint64(value) * inside.width() / MAXIMUM);
    if (fill_width <= 0) return;
    const QRectF fill(inside.left(), inside.top(), fill_width, inside.height());
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    gradient.setColorAt(0, fill_.start);
    gradient.setColorAt(1, fill_.end);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    // A fill too narrow for its corners is drawn square, as the style sheet did.
    const qreal radius = fill.width() > 2 * FILL_RADIUS ? FILL_RADIUS : 0.0;
    painter.drawRoundedRect(fill, radius, radius);
}

}  // namespace zavlo
