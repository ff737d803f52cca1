#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>

#include "audio/device_enumeration.h"
#include "audio/stream_control.h"
#include "ui/device_lists.h"
#include "ui/main_window.h"
#include "ui/prompter.h"
#include "ui/window_captions.h"

// Looking for devices: once while the window is built, and again whenever a list opens. What is
// found goes to the DeviceLists.
namespace zavlo {

void MainWindow::scan_devices() {
    // The control thread starts PortAudio and enumerates, which takes a second or more on some
    // machines (a second per DirectSound device under Wine): the window shows meanwhile, its
    // lists saying so. The first catalogue reported fills them (a failed start of the audio
    // library arrives as the enumeration's error, and is what the box shows).
    device_lists_->show_searching();
    streams_->scan();
}

void MainWindow::on_first_catalogue(const audio::DeviceEnumeration& enumeration) {
    fill_catalogue(enumeration);
    restore_device_selection();
    run_button_->setEnabled(true);
}

void MainWindow::fill_catalogue(const audio::DeviceEnumeration& enumeration) {
    device_lists_->fill(enumeration);
    if (enumeration.error) {
        prompter_->tell(this, QMessageBox::Warning, DEVICE_ERROR_TITLE,
                        DEVICE_ERROR_PREFIX + QString::fromStdString(*enumeration.error));
    }
}

void MainWindow::on_list_opening(QComboBox* list) {
    device_lists_->popup_opened(list);
    // A running engine keeps its streams, which a fresh start of PortAudio would break; while
    // it waits for a device, the lists follow the searches anyway.
    if (streams().engine_on()) return;
    streams_->scan();
    render_streams();
}

}  // namespace zavlo
