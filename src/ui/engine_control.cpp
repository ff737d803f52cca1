#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include "audio/audio_engine.h"
#include "audio/audio_stream.h"
#include "ui/device_entry.h"
#include "ui/main_window.h"
#include "ui/stream_rate.h"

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

// Opens a stream into `slot`; on failure returns PortAudio's error text.
std::optional<std::string> open_into(std::unique_ptr<audio::AudioStream>& slot,
                                     audio::AudioEngine& engine, audio::StreamRole role,
                                     const audio::StreamParameters& parameters) {
    auto opening = audio::AudioStream::open(engine, role, parameters);
    if (!opening.stream) return opening.error;
    slot = std::make_unique<audio::AudioStream>(std::move(*opening.stream));
    return std::nullopt;
}

}  // namespace

void MainWindow::toggle() {
    if (running) {
        stop();
        running = false;
        run_btn_lbl->setText(IDLE_CAPTION);
        run_btn->setStyleSheet(STOPPED_BUTTON_SHEET);
        status->setText(QStringLiteral("就绪"));
        // A preview opened while the engine ran (input changed meanwhile) is replaced by a fresh
        // one on the entry now current.
        stop_preview();
        start_preview();
        return;
    }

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
    if (mic->id == out->id) {
        QMessageBox::warning(this, QStringLiteral("回声警告"), echo_warning_text());
        return;
    }

    const int sr = stream_rate({mic->sr, out->sr});
    engine().audio_queue.clear();

    auto error =
        open_into(mic_stream, engine(), audio::StreamRole::capture, {mic->id, mic->ch, sr});
    if (!error)
        error = open_into(out_stream, engine(), audio::StreamRole::output, {out->id, 2, sr});
    // The output starts first. Capture blocks queued before the output's first take would stand
    // in the queue, each one block more between the lips and the voice, until the engine gives
    // the surplus back seconds later; an output that starts first plays carrier and offset alone
    // until the first block arrives.
    if (!error) error = out_stream->start();
    if (!error) error = mic_stream->start();
    if (error) {
        stop();
        QMessageBox::critical(this, QStringLiteral("启动失败"),
                              QStringLiteral("音频引擎错误: ") + QString::fromStdString(*error));
        return;
    }

    running = true;
    run_btn_lbl->setText(RUNNING_CAPTION);
    run_btn->setStyleSheet(RUNNING_BUTTON_SHEET);
    status->setText(QStringLiteral("🔴 运行中 · %1Hz").arg(sr));
}

void MainWindow::stop() {
    // Releasing stops, then closes; once the stop returns no callback touches the engine.
    if (mic_stream) mic_stream->release();
    mic_stream.reset();
    if (out_stream) out_stream->release();
    out_stream.reset();
}

void MainWindow::release_streams() {
    stop_preview();
    stop();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    release_streams();
    e->accept();
}

}  // namespace zavlo
