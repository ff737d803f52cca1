/*
 * Looks for the icon file in two places and takes the first that exists, the one beside the
 * executable winning when both do.
 */
#include "shell/icon_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QWidget>

namespace zavlo {

QString get_icon_path() {
    return icon_path_in(QCoreApplication::applicationDirPath());
}

QString icon_path_in(const QString& base_dir) {
    const QDir base(base_dir);
    const QString beside = base.filePath(QStringLiteral("logo.ico"));
    const QString internal = base.filePath(QStringLiteral("_internal/logo.ico"));
    for (const QString& candidate : {beside, internal}) {
        if (QFileInfo::exists(candidate)) return candidate;
    }
    return beside;
}

void set_window_icon_if_present(QWidget* window) {
    const QString path = get_icon_path();
    // Checked again because get_icon_path() returns a path even when it found no file.
    if (QFileInfo::exists(path)) window->setWindowIcon(QIcon(path));
}

}  // namespace zavlo
