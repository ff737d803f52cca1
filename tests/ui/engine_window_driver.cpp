#include "engine_window_driver.h"
#include "ui/window_parts.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <chrono>

#include "ui/device_entry.h"
#include "ui/device_preferences.h"

namespace zavlo::test {

std::unique_ptr<MainWindow> open_main_window() {
    // The streams of a window closed by an earlier test are closed by their control thread on
    // its own; their output must not mix into what this test records.
    if (!audio::StreamLife::wait_for_control_threads(std::chrono::minutes(1))) return nullptr;
    // Every window of these tests starts from no remembered devices: an earlier test in this
    // folder may have chosen some, and restoring them would start a preview of its own.
    QFile::remove(get_config_path());
    auto window = std::make_unique<MainWindow>(Json::object());
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    // The lists fill once the first look at the devices has come back.
    if (!settle(*window)) return nullptr;
    return window;
}

bool choose_device(QComboBox* list, const QString& name) {
    const std::vector<int> rows = rows_named(list, name);
    if (rows.empty()) return false;
    list->setCurrentIndex(rows.front());
    auto* window = qobject_cast<MainWindow*>(list->window());
    return window == nullptr || settle(*window);
}

void click_run_button(MainWindow& window) {
    const QPoint centre =
        zavlo::run_button(window)->mapTo(&window, zavlo::run_button(window)->rect().center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
    settle(window);
}

bool settle(MainWindow& window) {
    return QTest::qWaitFor([&] { return window.streams_settled(); }, 60000);
}

audio::OpenStreams open_streams(MainWindow& window) {
    return window.stream_life().open_streams();
}

}  // namespace zavlo::test
