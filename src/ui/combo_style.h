#pragma once

class QComboBox;

namespace zavlo {

// The theme's look of a device list and its popup: the palette as well as sheets, so that the
// popup stays dark on platforms whose native popups would otherwise ignore the theme.
void apply_combo_style(QComboBox* combo);

}  // namespace zavlo
