/*
 * Builds a caption label without a parent; the caller must give it one or delete it.
 */
#include "shell/centred_label.h"

#include <QLabel>

namespace zavlo {

QLabel* centred_label(const QString& text, const QString& sheet) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(sheet);
    return label;
}

}  // namespace zavlo
