#pragma once

class QPalette;

namespace zavlo {

// The style's palette with the program's nine dark roles set in every colour group; all other
// roles keep the style's values.
QPalette dark_application_palette(const QPalette& style_palette);

}  // namespace zavlo
