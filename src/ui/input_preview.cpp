#include "ui/main_window.h"

// Placeholder until the input preview and meters land.
namespace zavlo {

void MainWindow::on_mic_changed(int) {}
void MainWindow::start_preview() {}
void MainWindow::stop_preview() {}
void MainWindow::update_meters() {}

}  // namespace zavlo
