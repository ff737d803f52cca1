#include <QCloseEvent>

#include "ui/main_window.h"

// Placeholder until engine start/stop lands.
namespace zavlo {

void MainWindow::toggle() {}
void MainWindow::stop() {}
void MainWindow::release_streams() {}
void MainWindow::closeEvent(QCloseEvent* e) { e->accept(); }

}  // namespace zavlo
