#include "shell/uyghur_font_cache.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <utility>

#include "shell/regular_file.h"
#include "shell/uyghur_font_limits.h"

namespace zavlo {

namespace {

const QString FONT_FILE = QStringLiteral("UKIJBasma.ttf");
// Two lines: the ETag, then the Last-Modified date; either may be empty.
const QString VALIDATORS_FILE = QStringLiteral("UKIJBasma.ttf.validators");
// Two header values of a few dozen bytes each; anything bigger was not written by us.
constexpr qint64 MAX_VALIDATORS_BYTES = 4096;

}  // namespace

QString default_font_cache_dir() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

std::optional<CachedFont> read_cached_font(const QString& dir) {
    std::optional<QByteArray> font =
        read_regular_file(QDir(dir).filePath(FONT_FILE), UYGHUR_FONT_MAX_BYTES);
    if (!font) return std::nullopt;
    CachedFont cached{std::move(*font), {}, {}};
    if (const std::optional<QByteArray> validators =
            read_regular_file(QDir(dir).filePath(VALIDATORS_FILE), MAX_VALIDATORS_BYTES)) {
        const QList<QByteArray> lines = validators->split('\n');
        if (!lines.isEmpty()) cached.etag = lines[0].trimmed();
        if (lines.size() > 1) cached.last_modified = lines[1].trimmed();
    }
    return cached;
}

bool write_cached_font(const QString& dir, const CachedFont& font) {
    // A copy the next start would refuse to read is not worth the disk.
    if (font.bytes.size() > UYGHUR_FONT_MAX_BYTES) return false;
    if (!QDir().mkpath(dir)) return false;
    // The validators of the copy being replaced must not outlive it.
    QFile::remove(QDir(dir).filePath(VALIDATORS_FILE));
    if (!replace_regular_file(QDir(dir).filePath(FONT_FILE), font.bytes)) return false;
    if (font.etag.isEmpty() && font.last_modified.isEmpty()) return true;
    return replace_regular_file(QDir(dir).filePath(VALIDATORS_FILE),
                                font.etag + '\n' + font.last_modified + '\n');
}

bool looks_like_font(const QByteArray& bytes) {
    // The explicit length matters: read as a C string, the first signature would end at its
    // leading zero byte, and an empty prefix matches all input.
    static const QByteArray signatures[] = {QByteArray("\x00\x01\x00\x00", 4), "OTTO", "true",
                                            "ttcf"};
    for (const QByteArray& signature : signatures) {
        if (bytes.startsWith(signature)) return true;
    }
    return false;
}

}  // namespace zavlo
