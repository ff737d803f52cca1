/*
 * Copies the style's palette and overwrites the roles listed in a fixed table, once for each
 * colour group.
 */
#include "shell/app_palette.h"

#include <QColor>
#include <QPalette>
#include <utility>

namespace zavlo {

QPalette dark_application_palette(const QPalette& style_palette) {
    static const std::pair<QPalette::ColorRole, const char*> roles[] = {
        {QPalette::Window, "#0F0E13"},
        {QPalette::WindowText, "#E0E0E0"},
        {QPalette::Base, "#1E1D26"},
        {QPalette::AlternateBase, "#23212E"},
        {QPalette::Text, "#FFFFFF"},
        {QPalette::Button, "#2D2B36"},
        {QPalette::ButtonText, "#E0E0E0"},
        {QPalette::Highlight, "#7C3AED"},
        {QPalette::HighlightedText, "#FFFFFF"},
    };
    QPalette palette = style_palette;
    // A colour set for one group does not reach the others, so all three are written. Disabled
    // gets the same values, which means disabled text is not greyed by this palette.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto& [role, colour] : roles) {
            palette.setColor(group, role, QColor(QString::fromLatin1(colour)));
        }
    }
    return palette;
}

}  // namespace zavlo
