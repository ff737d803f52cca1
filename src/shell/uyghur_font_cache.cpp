/*
 * Keeps one font and the validators the server sent with it as two files in a folder. A font file
 * without a validators file is a normal state: reading it gives a copy with empty validators.
 * Writing removes the old validators, then replaces the font, then adds the new validators, so an
 * interruption between steps does not pair new bytes with old validators.
 */
#include "shell/uyghur_font_cache.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace zavlo {

namespace {

const QString FONT_FILE = QStringLiteral("UKIJBasma.ttf");
// Two lines: the ETag, then the Last-Modified date; either may be empty.
const QString VALIDATORS_FILE = QStringLiteral("UKIJBasma.ttf.validators");

// QSaveFile writes to a temporary file that commit() renames over the target, so a failure leaves
// the earlier file whole.
bool save_atomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

QString default_font_cache_dir() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

std::optional<CachedFont> read_cached_font(const QString& dir) {
    QFile font_file(QDir(dir).filePath(FONT_FILE));
    if (!font_file.open(QIODevice::ReadOnly)) return std::nullopt;
    CachedFont cached{font_file.readAll(), {}, {}};
    QFile validators(QDir(dir).filePath(VALIDATORS_FILE));
    if (validators.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = validators.readAll().split('\n');
        if (!lines.isEmpty()) cached.etag = lines[0].trimmed();
        // A file without a line break splits into one part, so the second line may not exist.
        if (lines.size() > 1) cached.last_modified = lines[1].trimmed();
    }
    return cached;
}

bool write_cached_font(const QString& dir, const CachedFont& font) {
    if (!QDir().mkpath(dir)) return false;
    // The validators of the copy being replaced must not outlive it.
    QFile::remove(QDir(dir).filePath(VALIDATORS_FILE));
    if (!save_atomically(QDir(dir).filePath(FONT_FILE), font.bytes)) return false;
    if (font.etag.isEmpty() && font.last_modified.isEmpty()) return true;
    // False here still leaves the new font in place.
    return save_atomically(QDir(dir).filePath(VALIDATORS_FILE),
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
