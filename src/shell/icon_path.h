#pragma once

#include <QString>

class QWidget;

namespace zavlo {

// "logo.ico" beside the executable, else "_internal/logo.ico"; when neither exists, the first
// candidate all the same (the caller then gets an empty icon).
QString get_icon_path();

// The same lookup below a given directory instead of the executable's.
QString icon_path_in(const QString& base_dir);

// Sets the icon from get_icon_path() on a window, only when the file exists.
void set_window_icon_if_present(QWidget* window);

}  // namespace zavlo
