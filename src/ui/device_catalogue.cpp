#include <QComboBox>
#include <QMessageBox>

#include "audio/device_enumeration.h"
#include "ui/device_rows.h"
#include "ui/main_window.h"

namespace zavlo {

void MainWindow::refresh_devices() {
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
