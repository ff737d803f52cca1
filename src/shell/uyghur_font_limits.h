#pragma once

#include <QtGlobal>

namespace zavlo {

// Largest Uyghur font accepted, fetched or kept. The font is a few hundred KB; even a font with
// every CJK glyph stays under 25 MB. The bytes are held for the whole pass once registered, so
// a body past this is cut off and the font falls back as on a failed fetch.
inline constexpr qint64 UYGHUR_FONT_MAX_BYTES = 32 * 1024 * 1024;

}  // namespace zavlo
