#include <QApplication>
#include <QWidget>

#include "app/single_instance.h"

namespace zavlo {

void bring_windows_to_front() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // A hidden window (the login window after a login) stays hidden; a minimised one counts
        // as visible and comes out of the taskbar.
        if (!window->isVisible()) continue;
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
    }
}

}  // namespace zavlo
