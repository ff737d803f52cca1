#include "engine_window_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "ui/device_entry.h"
#include "ui/device_preferences.h"

namespace zavlo::test {

std::unique_ptr<MainWindow> open_main_window() {
    // Every window of these tests starts from no remembered devices: an earlier test in this
    // folder may have chosen some, and restoring them would start a preview of its own.
    QFile::remove(get_config_path());
    auto window = std::make_unique<MainWindow>(Json::object());
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    return window;
}

bool choose_device(QComboBox* list, const QString& name) {
    for (int row = 1; row < list->count(); ++row) {
        const QVariant data = list->itemData(row);
        if (data.canConvert<DeviceEntry>() && data.value<DeviceEntry>().name == name) {
            list->setCurrentIndex(row);
            auto* window = qobject_cast<MainWindow*>(list->window());
            return window == nullptr || settle(*window);
        }
    }
    return false;
}

void click_run_button(MainWindow& window) {
    const QPoint centre = window.run_btn->mapTo(&window, window.run_btn->rect().center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
    settle(window);
}

bool settle(MainWindow& window) {
    return QTest::qWaitFor([&] { return window.streams_settled(); }, 60000);
}

audio::OpenStreams open_streams(MainWindow& window) {
    return window.stream_life().open_streams();
}

BoxAnswerer::BoxAnswerer() {
    poll_.setInterval(20);
    connect(&poll_, &QTimer::timeout, this, &BoxAnswerer::answer);
    poll_.start();
}

void BoxAnswerer::answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    boxes.push_back({box->windowTitle(), box->text(), box->icon(),
                     static_cast<int>(box->buttons().size()), box->parentWidget()});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
    } else {
        box->reject();
    }
}

}  // namespace zavlo::test
