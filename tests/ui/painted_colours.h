#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

// What a shown widget looks like, read from its window's pixels: for tests of a look that
// matters (a warning colour, a meter's gradient) without restating the style sheets behind it.
namespace zavlo::test {

// The widget as painted in its window, its parents' backgrounds included.
inline QImage painted(const QWidget* widget) {
    QWidget* top = widget->window();
    return top->grab(QRect(widget->mapTo(top, QPoint(0, 0)), widget->size())).toImage();
}

inline bool near_colour(const QColor& a, const QColor& b, int tolerance) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// The colour of a text on a plain background: of the widget's pixels, the one farthest from the
// background at its top-left corner.
inline QColor ink(const QWidget* widget) {
    const QImage image = painted(widget);
    const QColor background = image.pixelColor(0, 0);
    QColor farthest = background;
    int best = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = qAbs(c.red() - background.red()) +
                                 qAbs(c.green() - background.green()) +
                                 qAbs(c.blue() - background.blue());
            if (distance > best) best = distance, farthest = c;
        }
    }
    return farthest;
}

// How many of the widget's pixels are painted in this colour: for a text beside a colour emoji.
inline int pixels_in(const QWidget* widget, const QColor& colour, int tolerance) {
    const QImage image = painted(widget);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += near_colour(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    }
    return count;
}

inline QString describe(const QColor& colour) {
    return colour.name();
}

}  // namespace zavlo::test
