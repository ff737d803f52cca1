#include "ui/device_preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <exception>

#include "ui/config_format.h"

namespace zavlo {

namespace {

const QString FILE_NAME = QStringLiteral("config.json");

// Whether a new file can be made in `dir`, found by making one: permission bits say nothing on
// Windows (Program Files refuses by its access list) nor for root, a read-only mount or a full
// disk.
bool can_make_file_in(const QString& dir) {
    QTemporaryFile probe(QDir(dir).filePath(FILE_NAME + QStringLiteral(".XXXXXX")));
    return probe.open();  // removed again when it goes out of scope
}

bool holds_file(const QString& path) {
    return QFileInfo(path).isFile();
}

// Where a preference file that does not parse is kept, so that a save never loses what the host
// wrote into it by hand (a member with a trailing comma, a file cut short).
QString set_aside_path(const QString& path) {
    return path + QStringLiteral(".bad");
}

// Whether `path` is a regular file holding something that does not read as one object: a save
// over it would lose it. A missing file, a FIFO or a directory holds nothing a save could lose,
// nor does a file of nothing but blanks. A file that cannot be opened counts as the host's.
bool holds_unparsable_text(const QString& path) {
    if (!holds_file(path)) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return true;
    const QByteArray bytes = file.read(static_cast<qint64>(MAX_CONFIG_BYTES) + 1);
    if (file.error() != QFileDevice::NoError) return true;
    if (bytes.trimmed().isEmpty()) return false;
    return !read_config_object(std::string_view(bytes.constData(), bytes.size()));
}

// Whether two regular files hold the same bytes, read a piece at a time (a file too big for the
// reader may still be the host's).
bool same_bytes(const QString& a, const QString& b) {
    if (!holds_file(a) || !holds_file(b)) return false;
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)) return false;
    if (first.size() != second.size()) return false;
    constexpr qint64 PIECE = 64 * 1024;
    for (;;) {
        const QByteArray x = first.read(PIECE);
        const QByteArray y = second.read(PIECE);
        if (first.error() != QFileDevice::NoError || second.error() != QFileDevice::NoError ||
            x != y)
            return false;
        if (x.isEmpty()) return true;
    }
}

// Makes way for a save at `path`. A file there that does not parse moves to the set-aside name,
// unless that already holds other bytes (the host broke the file before and may still want
// what is kept from then): one kept file at most, never one more at every start, and nothing
// the host wrote lost, so then the broken file stays where it is and the save is dropped, as in
// a place that cannot be written. False when the save must not go ahead.
bool make_way_for_save(const QString& path) {
    if (!holds_unparsable_text(path)) return true;
    const QString aside = set_aside_path(path);
    const QFileInfo kept(aside);
    if (kept.exists() || kept.isSymLink()) return same_bytes(path, aside);
    // Refuses to replace a file that appeared meanwhile.
    return QFile::rename(path, aside);
}

}  // namespace

ConfigPlace choose_config_place(const QString& beside_dir, const QString& per_user_dir) {
    const QString beside = QDir(beside_dir).filePath(FILE_NAME);
    const QString per_user = QDir(per_user_dir).filePath(FILE_NAME);
    if (can_make_file_in(beside_dir)) {
        // A per-user file that is the only file stays in use when the directory becomes
        // writable (run once from a locked place, then from a writable one).
        if (!holds_file(beside) && holds_file(per_user)) return {per_user, per_user};
        return {beside, beside};
    }
    return {per_user, beside};
}

ConfigPlace choose_config_place() {
    return choose_config_place(QCoreApplication::applicationDirPath(), per_user_config_dir());
}

QString per_user_config_dir() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Zavlo"));
}

QString get_config_path() {
    return choose_config_place().path;
}

Json load_config() {
    return load_config(choose_config_place());
}

Json load_config(const ConfigPlace& place) {
    return load_config(QFileInfo::exists(place.path) ? place.path : place.fallback);
}

Json load_config(const QString& path) {
    // Only a regular file: opening a FIFO of that name would block the GUI thread.
    if (!QFileInfo(path).isFile()) return Json::object();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Json::object();
    // One byte past the limit is enough to tell that the file is too big.
    const QByteArray bytes = file.read(static_cast<qint64>(MAX_CONFIG_BYTES) + 1);
    if (file.error() != QFileDevice::NoError) return Json::object();
    try {
        return parse_config_bytes(std::string_view(bytes.constData(), bytes.size()));
    } catch (const std::exception&) {  // out of memory
        return Json::object();
    }
}

void save_config(const Json& object) {
    save_config(object, choose_config_place());
}

void save_config(const Json& object, const ConfigPlace& place) {
    // The per-user directory does not exist before the first save there; a failure shows as a
    // failed save below.
    (void)QDir().mkpath(QFileInfo(place.path).absolutePath());
    save_config(object, place.path);
}

void save_config(const Json& object, const QString& path) {
    try {
        const std::string bytes = write_config_bytes(object);
        // A form the reader would refuse is not written: the old file is worth more.
        if (bytes.size() > MAX_CONFIG_BYTES) return;
        if (!make_way_for_save(path)) return;
        QSaveFile file(path);
        // No direct-write fallback: an unwritable directory means nothing is remembered.
        file.setDirectWriteFallback(false);
        // Unbuffered, so that a short write (full disk) shows in write()'s count: a buffered
        // QSaveFile loses that at flush and commits the cut file as if whole.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
        const auto size = static_cast<qint64>(bytes.size());
        if (file.write(bytes.data(), size) != size) {
            file.cancelWriting();
            return;
        }
        file.commit();  // a failed rename or flush leaves the old file; nothing to report
    } catch (const std::exception&) {  // out of memory
    }
}

}  // namespace zavlo
