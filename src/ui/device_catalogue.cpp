#include <QComboBox>
#include <QMessageBox>

#include "audio/device_enumeration.h"
#include "audio/stream_control.h"
#include "ui/device_rows.h"
#include "ui/main_window.h"
#include "ui/prompter.h"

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
        prompter_->tell(this, QMessageBox::Warning, QStringLiteral("警告"),
                        QStringLiteral("设备错误: ") + QString::fromStdString(*enumeration.error));
    }
    input_list_->setCurrentIndex(0);
    output_list_->setCurrentIndex(0);
}

}  // namespace zavlo
