#include <QComboBox>
#include <QMessageBox>

#include "audio/device_enumeration.h"
#include "audio/portaudio_session.h"
#include "ui/device_rows.h"
#include "ui/main_window.h"

namespace zavlo {

void MainWindow::refresh_devices() {
    // When the audio library failed to start, that failure is the one to show: enumerating
    // after it could only report that the library is not initialised.
    if (!portaudio_->ok()) {
        audio::DeviceEnumeration failed;
        failed.error = portaudio_->error();
        fill_catalogue(failed);
        return;
    }
    fill_catalogue(audio::enumerate_devices());
}

void MainWindow::fill_catalogue(const audio::DeviceEnumeration& enumeration) {
    // Devices read before a failure keep their rows.
    fill_device_lists(mic_cb, out_cb, device_rows(enumeration.devices));
    if (enumeration.error) {
        QMessageBox::warning(
            this, QStringLiteral("警告"),
            QStringLiteral("设备错误: ") + QString::fromStdString(*enumeration.error));
    }
    mic_cb->setCurrentIndex(0);
    out_cb->setCurrentIndex(0);
}

}  // namespace zavlo
