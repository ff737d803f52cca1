#include "ui/main_window.h"

// Placeholder until the device preference store lands.
namespace zavlo {

void MainWindow::on_device_changed(int) {}
void MainWindow::save_device_selection() {}
void MainWindow::restore_device_selection() {}

}  // namespace zavlo
