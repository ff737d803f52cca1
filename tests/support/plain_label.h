#pragma once

#include <QLabel>

namespace zavlo::test {

// Whether the label lays its text out character for character. A label that read its text as
// markup would need far less room for "<b>x</b>" (a bold "x") or "&lt;" (one "<").
inline bool shows_literally(QLabel* label) {
    label->ensurePolished();
    return label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(label->text());
}

}  // namespace zavlo::test
