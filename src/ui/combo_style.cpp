/*
 * Gives a combo box and its drop-down list one fixed dark look. A single palette is built from the
 * combo's own and set on both widgets, so roles not named here keep their values. The drop-down
 * view also gets a style sheet for what a palette cannot express, such as padding and row height.
 */
#include <QAbstractItemView>
#include <QColor>
#include <QComboBox>
#include <QPalette>
#include <utility>

#include "ui/combo_style.h"

namespace zavlo {

namespace {

// The popup's own sheet; hover and selected set only the background, the text colour in those
// states still comes from the window's theme.
const char* const POPUP_SHEET =
    "QListView { background-color: #1E1D26; color: #FFFFFF; border: 1px solid #3F3D55; "
    "outline: none; }\n"
    "QListView::item { color: #FFFFFF; background-color: #1E1D26; padding: 6px 10px; "
    "min-height: 28px; }\n"
    "QListView::item:hover { background-color: #2D2B3A; }\n"
    "QListView::item:selected { background-color: #7C3AED; }\n";

}  // namespace

void apply_combo_style(QComboBox* combo) {
    // These three colours repeat the hex values in POPUP_SHEET, so a change to one belongs in
    // both.
    const QColor popup(0x1E, 0x1D, 0x26);
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor accent(0x7C, 0x3A, 0xED);
    QPalette palette = combo->palette();
    for (const auto& [role, colour] : {std::pair{QPalette::Base, popup},
                                       {QPalette::Text, white},
                                       {QPalette::Window, popup},
                                       {QPalette::WindowText, white},
                                       {QPalette::Button, popup},
                                       {QPalette::ButtonText, white},
                                       {QPalette::Highlight, accent},
                                       {QPalette::HighlightedText, white}}) {
        // QPalette::All covers the active, inactive and disabled groups, so the palette gives a
        // disabled list the same colours.
        palette.setColor(QPalette::All, role, colour);
    }
    combo->setPalette(palette);
    if (QAbstractItemView* view = combo->view()) {
        view->setPalette(palette);
        view->setStyleSheet(QString::fromLatin1(POPUP_SHEET));
    }
}

}  // namespace zavlo
