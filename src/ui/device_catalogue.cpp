#include <QComboBox>
#include <QMessageBox>
#include <QSignalBlocker>
#include <utility>

#include "audio/device_enumeration.h"
#include "audio/stream_control.h"
#include "ui/device_entry.h"
#include "ui/device_rows.h"
#include "ui/main_window.h"
#include "ui/prompter.h"
#include "ui/window_captions.h"

// The device lists: filled from the first catalogue, refilled from later ones (never under an
// open popup), and a fresh look for devices when a list opens.
namespace zavlo {

void MainWindow::scan_devices() {
    // The control thread starts PortAudio and enumerates; the window waits for it here, while it
    // is being built and not yet shown. The first catalogue it reports fills the lists (a failed
    // start of the audio library arrives as the enumeration's error, and is what the box shows).
    streams_->scan();
    streams_->wait_until_settled();
    apply_stream_news();
}

void MainWindow::fill_catalogue(const audio::DeviceEnumeration& enumeration) {
    // Devices read before a failure keep their rows.
    fill_device_lists(input_list_, output_list_, device_rows(enumeration.devices));
    if (enumeration.error) {
        prompter_->tell(this, QMessageBox::Warning, DEVICE_ERROR_TITLE,
                        DEVICE_ERROR_PREFIX + QString::fromStdString(*enumeration.error));
    }
    input_list_->setCurrentIndex(0);
    output_list_->setCurrentIndex(0);
}

void MainWindow::on_list_opening(QComboBox* list) {
    open_list_ = list;
    // A running engine keeps its streams, which a fresh start of PortAudio would break; while
    // it waits for a device, the lists follow the searches anyway.
    if (streams().engine_on()) return;
    streams_->scan();
    render_streams();
}

void MainWindow::on_list_closed() {
    open_list_ = nullptr;
    if (deferred_catalogue_) {
        const audio::DeviceEnumeration devices = *std::exchange(deferred_catalogue_, std::nullopt);
        refill_lists(devices);
    }
}

void MainWindow::refill_lists(const audio::DeviceEnumeration& devices) {
    // The program's own refresh: no change handler runs, so nothing is saved and no preview is
    // restarted (the control thread has reopened it on its device already). A list whose popup
    // shows is never rebuilt under the pointer: it is refilled once it closes.
    const DeviceRows rows = device_rows(devices.devices);
    const auto refill = [&](QComboBox* list, const char* placeholder,
                            const std::vector<DeviceRow>& list_rows, const char* prefix) {
        if (list == open_list_) {
            deferred_catalogue_ = devices;
            return;
        }
        const QSignalBlocker blocker(list);
        const std::optional<DeviceEntry> choice = current_entry(list);
        fill_device_list(list, placeholder, list_rows);
        keep_choice(list, choice, prefix);
    };
    refill(input_list_, MIC_PLACEHOLDER, rows.inputs, MIC_ROW_PREFIX);
    refill(output_list_, OUT_PLACEHOLDER, rows.outputs, OUT_ROW_PREFIX);
}

}  // namespace zavlo
