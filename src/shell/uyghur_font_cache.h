#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace zavlo {

// The last Uyghur font fetched, kept between passes and runs so that start-up need not wait for
// the network, with what the server said to recognise that copy when asked whether it changed.
struct CachedFont {
    QByteArray bytes;
    QByteArray etag;           // as the server sent it, quotes included; may be empty
    QByteArray last_modified;  // an HTTP date as the server sent it; may be empty
};

// The per-user cache folder of the program.
QString default_font_cache_dir();

// The copy in `dir`, or nothing when there is none. Only regular files are read, never through a
// link, and a font bigger than UYGHUR_FONT_MAX_BYTES counts as none. The bytes are not checked
// here: whether they still make a font is for the caller to find out when it registers them.
std::optional<CachedFont> read_cached_font(const QString& dir);

// Replaces the copy in `dir`, each file atomically by a rename that replaces a link rather than
// writing through it, the font before its validators (validators
// of an older copy only cost one full download). False when a file could not be written.
bool write_cached_font(const QString& dir, const CachedFont& font);

// Whether the bytes begin like a TrueType, OpenType or collection file. A cheap check, safe on
// any thread, that keeps an error page answered with 200 out of the cache.
bool looks_like_font(const QByteArray& bytes);

}  // namespace zavlo
