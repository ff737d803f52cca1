#include "ui/device_preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <exception>

#include "ui/config_format.h"

namespace zavlo {

QString get_config_path() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("config.json"));
}

Json load_config() {
    return load_config(get_config_path());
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
    save_config(object, get_config_path());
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
