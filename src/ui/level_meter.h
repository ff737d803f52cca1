#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <array>

namespace zavlo {

// The colours of a meter's gradient fill at its left and right ends.
struct MeterFill {
    QColor start;
    QColor end;
};

// A level bar of 0 to 100 that paints itself: the dark rounded trough of the theme with a
// gradient fill. It replaces a style-sheet progress bar, whose transparent background made Qt
// repaint the card behind it on every meter tick; this one is opaque, so a tick repaints only the
// bar, and only when the level changed.
class LevelMeter : public QWidget {
    Q_OBJECT
  public:
    // `surround` is the colour of the card the bar sits on, shown outside its rounded corners.
    LevelMeter(MeterFill fill, QColor surround, QWidget* parent = nullptr);

    static constexpr int MINIMUM = 0;
    static constexpr int MAXIMUM = 100;
    static constexpr int HEIGHT = 6;

    int minimum() const { return MINIMUM; }
    int maximum() const { return MAXIMUM; }
    int value() const { return value_; }
    // Clamped to 0..100; a value equal to the current one repaints nothing.
    void setValue(int value);

    QSize sizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // Draws the bar at `value` with `painter`, whose origin is the bar's top left corner.
    void draw(QPainter& painter, int value) const;

    MeterFill fill_;
    QColor surround_;
    int value_ = MINIMUM;
    // The bar as drawn at each level met so far, at `frames_scale_` device pixels per pixel: a
    // tick whose level was seen before costs one copy of pixels instead of two antialiased
    // rounded rectangles and a gradient. Null: not drawn yet at this size and scale.
    std::array<QImage, MAXIMUM + 1> frames_;
    QSize frames_size_;
    qreal frames_scale_ = 0;
};

}  // namespace zavlo
