#include <QComboBox>

#include "audio/stream_control.h"
#include "ui/device_entry.h"
#include "ui/device_lists.h"
#include "ui/main_window.h"

// The input preview: a capture stream whose only product is the input level.
namespace zavlo {

void MainWindow::on_input_chosen(int row) {
    if (row < 0) return;
    stop_preview();
    start_preview();
    device_lists_->remember_choice();
}

void MainWindow::start_preview() {
    const auto mic = current_entry(input_list_);
    if (!mic) return;
    // A preview that cannot be opened fails silently: its meter shows 0.
    streams_->start_preview(wanted(*mic));
}

void MainWindow::stop_preview() {
    streams_->stop_preview();
    render_streams();
}

}  // namespace zavlo
