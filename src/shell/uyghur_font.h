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
// exists while a first start fetches, so a server that trickles its bytes must not hold start-up
// for ever. The background refresh of a kept copy has the same limit.
inline constexpr std::chrono::milliseconds UYGHUR_FONT_TIMEOUT{20000};

// Style sheet of a label with Uyghur text: "font-family: '{UYGHUR_FONT}'; " followed by `rest`.
QString uyghur_sheet(const QString& rest);

// Makes the font available for the pass; runs on the GUI thread before any window exists. With a
// copy kept in the per-user cache folder from an earlier fetch, that copy is registered at once and
// a background refresh asks the server for a newer one for the next start. Without one (a first
// start, or a damaged copy) the font is fetched from the service host while the calling thread
// blocks, and kept. A network failure of that fetch resets UYGHUR_FONT to the default; bytes that
// do not register as a font leave it as it was.
void load_uyghur_font();

// The same from a given address, with `limit` for each network wait and for the whole fetch, the
// copy kept in `cache_dir`; an empty `cache_dir` keeps nothing and always fetches.
void load_uyghur_font(const QUrl& font_url, std::chrono::milliseconds limit,
                      const QString& cache_dir = {});

}  // namespace zavlo
