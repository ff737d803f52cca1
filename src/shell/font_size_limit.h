#pragma once

#include <QtGlobal>

namespace zavlo {

// The biggest font the program takes, fetched or kept. The served Uyghur font is about 0.3 MB and
// fonts that cover every CJK character come to about 20 MB; anything bigger is not a font we
// serve, and reading it would hold the start before any window for nothing.
inline constexpr qint64 MAX_FONT_BYTES = 32 * 1024 * 1024;

}  // namespace zavlo
