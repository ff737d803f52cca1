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
