/*
 * Holds the shared style sheet and builds buttons whose caption is a separate label. In the sheet
 * the `*` and QWidget rules give the base font and colours, and later type rules replace them for
 * their own widgets. The `#PrimaryBtn` rules apply by object name and outrank plain QPushButton
 * rules, even those for hover and pressed, which is why that button has a hover rule of its own. A
 * caption's own sheet comes before all of these, so its font family replaces the one from `*`.
 */
#include "shell/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/uyghur_font.h"

namespace zavlo {

// Rule order matters: between equally specific rules the later one wins.
const QString PREMIUM_THEME = QStringLiteral(
    "* { font-family: \"Microsoft YaHei UI\", \"Segoe UI\", sans-serif; outline: none; }\n"
    "QWidget { background-color: #0F0E13; color: #E0E0E0; }\n"
    "QScrollArea { border: none; background: transparent; }\n"
    "QComboBox { background-color: #23212E; border: 1px solid #3F3D55; border-radius: 6px; "
    "padding: 6px 10px; color: #FFFFFF; font-size: 12px; min-height: 24px; }\n"
    "QComboBox:focus { border: 1px solid #7C3AED; background-color: #2A2838; }\n"
    "QComboBox::drop-down { border: none; width: 20px; }\n"
    "QComboBox::down-arrow { image: none; border-left: 4px solid transparent; "
    "border-right: 4px solid transparent; border-top: 5px solid #4A4760; margin-right: 8px; }\n"
    "QComboBox QAbstractItemView { background-color: #1E1D26; "
    "selection-background-color: #7C3AED; color: #FFFFFF; border: 1px solid #3F3D55; "
    "border-radius: 4px; padding: 4px; outline: none; alternate-background-color: #1E1D26; }\n"
    "QComboBox QAbstractItemView::item { height: 30px; padding-left: 10px; color: #FFFFFF; "
    "background-color: #1E1D26; min-height: 30px; }\n"
    "QComboBox QAbstractItemView::item:hover { background-color: #2D2B3A; color: #FFFFFF; }\n"
    "QComboBox QAbstractItemView::item:selected { background-color: #7C3AED; color: #FFFFFF; }\n"
    "QComboBox QListView { background-color: #1E1D26; color: #FFFFFF; "
    "border: 1px solid #3F3D55; outline: none; }\n"
    "QComboBox QListView::item { color: #FFFFFF; background-color: #1E1D26; "
    "padding: 6px 10px; min-height: 28px; }\n"
    "QComboBox QListView::item:hover { background-color: #2D2B3A; color: #FFFFFF; }\n"
    "QComboBox QListView::item:selected { background-color: #7C3AED; color: #FFFFFF; }\n"
    "QPushButton { background-color: #2D2B36; color: #E0E0E0; border: 1px solid #3F3D55; "
    "border-radius: 6px; padding: 6px 12px; font-weight: 600; }\n"
    "QPushButton:hover { background-color: #3E3B4B; border-color: #7C3AED; color: white; }\n"
    "QPushButton:pressed { background-color: #1F1E26; }\n"
    "QPushButton#PrimaryBtn { background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
    "stop:0 #7C3AED, stop:1 #6D28D9); color: white; border: none; font-size: 14px; }\n"
    "QPushButton#PrimaryBtn:hover { background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
    "stop:0 #8B5CF6, stop:1 #7C3AED); }\n"
    "QSlider::groove:horizontal { background: #2D2B36; height: 4px; border-radius: 2px; }\n"
    "QSlider::handle:horizontal { background: #FFD700; width: 14px; height: 14px; "
    "margin: -5px 0; border-radius: 7px; border: 2px solid #18181F; }\n"
    "QSlider::handle:horizontal:hover { background: #FFE55C; }\n"
    "QSlider::sub-page:horizontal { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
    "stop:0 #8B5CF6, stop:1 #C084FC); border-radius: 2px; }\n"
    "QProgressBar { background-color: #111116; border: 1px solid #2D2B36; border-radius: 3px; "
    "text-align: center; }\n"
    "QProgressBar::chunk { background-color: #10B981; border-radius: 2px; }\n"
    "QMessageBox { background-color: #18181F; }\n"
    "QMessageBox QLabel { color: #FFF; }\n"
    "QMessageBox QPushButton { min-width: 80px; }\n"
    "QDialog { background-color: #0F0E13; }\n");

// The caller owns the button when `parent` is null. Later caption changes must go through the
// returned label, since text set on the button itself would be drawn underneath it.
LabelButton make_label_button(const QString& caption, const QString& label_sheet, QWidget* parent) {
    auto* button = new QPushButton(parent);  // no text of its own, ever
    auto* label = new QLabel(caption);
    // While the default family is in force, "font-size: 13px;" becomes "font-family: 'UKIJBasma';
    // font-size: 13px;". The family is read now, so the font has to be loaded before the button is
    // made. `label_sheet` must be bare declarations like the prefix, without selectors. It should
    // also set a transparent background, because the theme's QWidget rule matches labels too and
    // would paint over the button.
    label->setStyleSheet(uyghur_sheet(label_sheet));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(button);
    // Without the style's default margins the label covers the whole face of the button.
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the label a child of the button, so deleting the button deletes both and
    // leaves the returned label pointer dangling.
    layout->addWidget(label);
    return {button, label};
}

}  // namespace zavlo
