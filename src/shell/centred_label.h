#pragma once

#include <QString>

class QLabel;

namespace zavlo {

// A label of one centred line with its own style sheet, the caption shape both windows use.
QLabel* centred_label(const QString& text, const QString& sheet);

}  // namespace zavlo
