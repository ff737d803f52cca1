#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace zavlo {

// The one style sheet every top-level window sets on itself before it builds its children.
extern const QString PREMIUM_THEME;

// A button whose bilingual caption is a mouse-transparent label laid over an empty button, so the
// caption can use the Uyghur font while clicks anywhere on it still reach the button.
struct LabelButton {
    QPushButton* button;
    QLabel* label;
};

// `label_sheet` is the caption's sheet after the Uyghur font prefix, e.g.
// "font-size: 13px; color: #A78BFA; background: transparent; border: none;".
LabelButton make_label_button(const QString& caption, const QString& label_sheet,
                              QWidget* parent = nullptr);

}  // namespace zavlo
