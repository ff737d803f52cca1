#include "shell/regular_file.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zavlo {

namespace {

// The first `max_bytes` + 1 bytes of an open file: one more than allowed tells a file that grew
// since its size was checked.
std::optional<QByteArray> read_bounded(QFile& file, qint64 max_bytes) {
    const QByteArray bytes = file.read(max_bytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > max_bytes) return std::nullopt;
    return bytes;
}

#ifdef _WIN32

std::optional<QByteArray> open_and_read(const QString& path, qint64 max_bytes) {
    // No FIFOs or devices live among the files of a Windows folder; links are found by their
    // reparse point before anything is opened.
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction() || !info.isFile() || info.size() > max_bytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return read_bounded(file, max_bytes);
}

bool rename_over(const QString& from, const QString& to) {
    // Replaces a link at `to` rather than its target.
    return MoveFileExW(reinterpret_cast<const wchar_t*>(QFileInfo(from).absoluteFilePath().utf16()),
                       reinterpret_cast<const wchar_t*>(QFileInfo(to).absoluteFilePath().utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

#else

std::optional<QByteArray> open_and_read(const QString& path, qint64 max_bytes) {
    // O_NOFOLLOW refuses a link; O_NONBLOCK opens a FIFO without waiting for a writer, and the
    // type is then checked on what was opened, so nothing can be swapped in between.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > max_bytes) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return read_bounded(file, max_bytes);
}

bool rename_over(const QString& from, const QString& to) {
    // rename() replaces the name at `to`, a link included, and never writes through it.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

#endif

}  // namespace

std::optional<QByteArray> read_regular_file(const QString& path, qint64 max_bytes) {
    return open_and_read(path, max_bytes);
}

bool replace_regular_file(const QString& path, const QByteArray& bytes) {
    // A new file of a name of its own (made with O_EXCL), so never one that a link points from.
    QTemporaryFile temporary(path + QStringLiteral(".XXXXXX"));
    if (!temporary.open()) return false;
    if (temporary.write(bytes) != bytes.size() || !temporary.flush()) return false;
    // Closed before the rename: Windows moves no file that is open.
    temporary.close();
    if (temporary.error() != QFileDevice::NoError) return false;
    if (!rename_over(temporary.fileName(), path)) return false;
    temporary.setAutoRemove(false);  // its name is gone: it is `path` now
    return true;
}

}  // namespace zavlo
