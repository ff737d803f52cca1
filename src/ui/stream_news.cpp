#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QSignalBlocker>
#include <utility>

#include "audio/audio_engine.h"
#include "audio/stream_life.h"
#include "ui/device_entry.h"
#include "ui/device_rows.h"
#include "ui/main_window.h"

// What the streams' control thread reports, applied on the GUI thread: answers to starts, lost
// and returned devices, and the devices PortAudio sees after each fresh start.
namespace zavlo {

audio::WantedDevice MainWindow::wanted(const DeviceEntry& entry) const {
    return {catalogue_generation_, entry.id, entry.name.toStdString(), entry.host_api.toStdString(),
            entry.occurrence};
}

bool MainWindow::streams_settled() {
    if (!life_->settled()) return false;
    apply_stream_news();
    return true;
}

void MainWindow::on_list_opening() {
    // A running engine keeps its streams, which a fresh start of PortAudio would break; while
    // it waits for a device, the lists follow the searches anyway.
    if (running) return;
    life_->scan();
    // The scan closes the preview; it delivers again once the control thread reports it.
    previewing = false;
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
    refill(mic_cb, MIC_PLACEHOLDER, rows.inputs, MIC_ROW_PREFIX);
    refill(out_cb, OUT_PLACEHOLDER, rows.outputs, OUT_ROW_PREFIX);
}

void MainWindow::end_preview_wait() {
    preview_waiting_ = false;
    if (preview_status_shown_) {
        preview_status_shown_ = false;
        set_status(idle_status_);
    }
}

void MainWindow::apply_stream_news() {
    // A box below runs an event loop of its own, in which the meter timer calls here again.
    if (applying_news_) return;
    applying_news_ = true;
    std::optional<QString> failure;
    using Kind = audio::StreamLifeEvent::Kind;
    for (const audio::StreamLifeEvent& news : life_->take_events()) {
        const bool engine_news = news.command == engine_command_;
        const bool preview_news = news.command == preview_command_;
        switch (news.kind) {
            case Kind::catalogue:
                catalogue_generation_ = news.generation;
                if (catalogue_built_) {
                    refill_lists(news.devices);
                } else {
                    catalogue_built_ = true;
                    fill_catalogue(news.devices);
                }
                break;
            case Kind::engine_started:
                if (!engine_news) break;
                start_pending_ = false;
                enter_running(news.sample_rate);
                break;
            case Kind::engine_failed:
                if (!engine_news) break;
                start_pending_ = false;
                failure = QString::fromStdString(news.text);
                break;
            case Kind::engine_waiting:
                if (!engine_news || !running) break;
                capture_lost_ = news.capture_lost;
                output_lost_ = news.output_lost;
                show_waiting_status(QString::fromStdString(news.text),
                                    QString::fromStdString(news.reason));
                if (output_lost_) out_meter->setValue(0);
                if (capture_lost_ && !previewing) mic_meter->setValue(0);
                break;
            case Kind::engine_flowing:
                if (!engine_news || !running) break;
                capture_lost_ = false;
                output_lost_ = false;
                running_rate_ = news.sample_rate;
                show_running_status();
                break;
            case Kind::preview_started:
                if (!preview_news) break;
                previewing = true;
                end_preview_wait();
                break;
            case Kind::preview_failed:
                if (preview_news) previewing = false;
                break;
            case Kind::preview_waiting:
                if (!preview_news) break;
                previewing = false;
                if (!running || capture_lost_) mic_meter->setValue(0);
                // Beside a running engine the status keeps telling the engine's state.
                if (running) {
                    preview_waiting_ = true;
                    break;
                }
                if (!preview_waiting_) {
                    preview_waiting_ = true;
                    idle_status_ = status->text();
                    preview_status_shown_ = true;
                }
                show_waiting_status(QString::fromStdString(news.text),
                                    QString::fromStdString(news.reason));
                break;
        }
    }
    applying_news_ = false;
    if (failure) {
        QMessageBox::critical(this, QStringLiteral("启动失败"),
                              QStringLiteral("音频引擎错误: ") + *failure);
    }
}

}  // namespace zavlo
