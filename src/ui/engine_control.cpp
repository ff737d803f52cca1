#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include "audio/audio_engine.h"
#include "audio/stream_life.h"
#include "ui/device_entry.h"
#include "ui/main_window.h"

// Starting and stopping the audio engine from the run button, and releasing every stream when
// the window closes or goes away.
namespace zavlo {

namespace {

const QString IDLE_CAPTION = QStringLiteral("▶  启动音频引擎 / سىستېمىنى قوزغىتىش");
const QString RUNNING_CAPTION = QStringLiteral("运行中 / سىستېما ئىشلەۋاتىدۇ");
const QString RUNNING_BUTTON_SHEET = QStringLiteral(
    "background:#DC2626; color:white; font-size:15px; font-weight:bold; border-radius:8px;");
const QString STOPPED_BUTTON_SHEET = QStringLiteral(
    "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #7C3AED, stop:1 #C084FC); "
    "color: white; font-size: 15px; font-weight: bold; border-radius: 8px;");

QString echo_warning_text() {
    return QStringList{
        QStringLiteral("⚠️ 输入和输出选择了同一个设备，这会导致回声！"),
        QString(),
        QStringLiteral("建议："),
        QStringLiteral("• 输入选择麦克风"),
        QStringLiteral("• 输出选择虚拟音频线缆（如VB-Cable）"),
    }
        .join(QLatin1Char('\n'));
}

}  // namespace

void MainWindow::toggle() {
    if (running) {
        // Also ends any waiting for a lost device at once: nothing is reopened afterwards.
        stop();
        running = false;
        capture_lost_ = false;
        output_lost_ = false;
        run_btn_lbl->setText(IDLE_CAPTION);
        run_btn->setStyleSheet(STOPPED_BUTTON_SHEET);
        set_status(QStringLiteral("就绪"));
        preview_status_shown_ = false;
        // A preview opened while the engine ran (input changed meanwhile) is replaced by a fresh
        // one on the entry now current.
        stop_preview();
        start_preview();
        return;
    }
    // A start given and not yet answered: the answer decides what the next click does.
    if (start_pending_) return;

    stop_preview();
    const auto mic = current_entry(mic_cb);
    const auto out = current_entry(out_cb);
    if (!mic || !out) {
        QMessageBox::warning(this, QStringLiteral("提示"),
                             QStringLiteral("请先选择输入和输出设备"));
        return;
    }
    if (out->ch < 2) {
        QMessageBox::warning(this, QStringLiteral("提示"),
                             QStringLiteral("输出设备必须支持双声道"));
        return;
    }
    if (mic->id == out->id && mic->id >= 0) {
        QMessageBox::warning(this, QStringLiteral("回声警告"), echo_warning_text());
        return;
    }

    // The control thread empties the queue, opens and starts both streams, and answers with
    // engine_started (running look, status) or engine_failed (the critical box).
    start_pending_ = true;
    engine_command_ = life_->start_engine(wanted(*mic), wanted(*out));
}

void MainWindow::stop() {
    start_pending_ = false;
    engine_command_ = life_->stop_engine();
}

void MainWindow::release_streams() {
    stop_preview();
    stop();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    release_streams();
    e->accept();
}

void MainWindow::enter_running(int rate) {
    running = true;
    running_rate_ = rate;
    run_btn_lbl->setText(RUNNING_CAPTION);
    run_btn->setStyleSheet(RUNNING_BUTTON_SHEET);
    show_running_status();
}

void MainWindow::show_running_status() {
    set_status(QStringLiteral("🔴 运行中 · %1Hz").arg(running_rate_));
}

void MainWindow::show_waiting_status(const QString& device_names, const QString& reason) {
    if (reason.isEmpty()) {
        set_status(
            QStringLiteral("⚠️ 设备已断开 · %1 · 等待重新连接").arg(device_names),
            true);
    } else {
        // Listed, but it does not open (busy, another channel count, a rate it refuses): the
        // audio library says why, and the tries go on.
        set_status(QStringLiteral("⚠️ 设备无法打开 · %1 · %2 · 正在重试")
                       .arg(device_names, reason),
                   true);
    }
}

}  // namespace zavlo
