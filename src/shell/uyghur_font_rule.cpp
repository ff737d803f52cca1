/*
 * Prefixes a sheet with the font family current at the call; sheets built earlier keep theirs.
 */
#include "shell/uyghur_font.h"

namespace zavlo {

QString UYGHUR_FONT = QString::fromLatin1(DEFAULT_UYGHUR_FONT);

QString uyghur_sheet(const QString& rest) {
    return QStringLiteral("font-family: '%1'; ").arg(UYGHUR_FONT) + rest;
}

}  // namespace zavlo
