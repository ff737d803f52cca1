#pragma once

#include <QString>

namespace zavlo {

// Family used for Uyghur text, one value for the whole process. Written only by
// load_uyghur_font() at the start of a pass, before any window exists; read by constructors.
extern QString UYGHUR_FONT;

inline constexpr char DEFAULT_UYGHUR_FONT[] = "UKIJBasma";

// Style sheet of a label with Uyghur text: "font-family: '{UYGHUR_FONT}'; " followed by `rest`.
QString uyghur_sheet(const QString& rest);

// Fetches the font from the service host and registers it; blocks the calling (GUI) thread.
void load_uyghur_font();

}  // namespace zavlo
