#pragma once

#include <QString>
#include <chrono>

class QUrl;

namespace zavlo {

// Family used for Uyghur text, one value for the whole process. Written only by
// load_uyghur_font() at the start of a pass, before any window exists; read by constructors.
extern QString UYGHUR_FONT;

inline constexpr char DEFAULT_UYGHUR_FONT[] = "UKIJBasma";

// Each network wait of the font fetch, and the whole fetch, give up after this long: no window
// exists while it runs, so a server that trickles its bytes must not hold start-up for ever.
inline constexpr std::chrono::milliseconds UYGHUR_FONT_TIMEOUT{20000};

// Style sheet of a label with Uyghur text: "font-family: '{UYGHUR_FONT}'; " followed by `rest`.
QString uyghur_sheet(const QString& rest);

// Fetches the font from the service host and registers it; blocks the calling (GUI) thread.
// A network failure resets UYGHUR_FONT to the default; bytes that do not register as a font
// leave it as it was.
void load_uyghur_font();

// The same from a given address, with `limit` for each network wait and for the whole fetch.
void load_uyghur_font(const QUrl& font_url, std::chrono::milliseconds limit);

}  // namespace zavlo
