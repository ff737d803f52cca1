#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <utility>

#include "audio/audio_engine.h"
#include "audio/stream_control.h"
#include "ui/device_card.h"
#include "ui/device_entry.h"
#include "ui/device_rows.h"
#include "ui/main_window.h"
#include "ui/prompter.h"
#include "ui/stream_captions.h"

// What the streams' control thread reports, applied on the GUI thread: the devices PortAudio
// sees, and the snapshot of the streams that the run button, the status line and the meters show.
namespace zavlo {

namespace {

const QString RUNNING_BUTTON_SHEET = QStringLiteral(
    "background:#DC2626; color:white; font-size:15px; font-weight:bold; border-radius:8px;");
const QString STOPPED_BUTTON_SHEET = QStringLiteral(
    "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #7C3AED, stop:1 #C084FC); "
    "color: white; font-size: 15px; font-weight: bold; border-radius: 8px;");

// The status line: small and grey while it only informs, in the amber of the login window's
// outage notice while a device is missing or refuses to open, for a host glancing at the window.
const char* const STATUS_SHEET = "color:#6B6880; font-size:11px; margin-top:4px;";
const char* const WARNING_STATUS_SHEET =
    "color:#F59E0B; font-size:12px; font-weight:bold; margin-top:4px;";

// A side that does not deliver shows 0, and its level is cleared, so that a stream reopened
// later never shows the last block of the old one.
void fall_to_zero(DeviceCard* card, std::atomic<int>& level) {
    level.store(0);
    card->show_level(0);
}

int shown_level(const std::atomic<int>& level) {
    return std::clamp(level.load(), 0, 100);
}

}  // namespace

const audio::StreamSnapshot& MainWindow::streams() const {
    return streams_->snapshot();
}

const audio::StreamLife& MainWindow::stream_life() const {
    return streams_->life();
}

audio::WantedDevice MainWindow::wanted(const DeviceEntry& entry) const {
    return {streams().generation, entry.id, entry.name.toStdString(), entry.host_api.toStdString(),
            entry.occurrence};
}

bool MainWindow::streams_settled() {
    if (!streams_->settled()) return false;
    apply_stream_news();
    return true;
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

void MainWindow::apply_stream_news() {
    if (applying_news_) {
        news_waiting_ = true;
        return;
    }
    applying_news_ = true;
    do {
        news_waiting_ = false;
        const audio::StreamNews news = streams_->take_news();
        for (const audio::DeviceEnumeration& devices : news.catalogues) {
            if (catalogue_built_) {
                refill_lists(devices);
            } else {
                catalogue_built_ = true;
                fill_catalogue(devices);
            }
        }
        render_streams();
        if (news.start_failure) {
            prompter_->tell(
                this, QMessageBox::Critical, QStringLiteral("启动失败"),
                QStringLiteral("音频引擎错误: ") + QString::fromStdString(*news.start_failure));
        }
    } while (news_waiting_);
    applying_news_ = false;
}

void MainWindow::render_streams() {
    const audio::StreamSnapshot& snapshot = streams();
    const bool on = snapshot.engine_on();
    run_caption_->setText(on ? RUN_CAPTION_RUNNING : RUN_CAPTION_IDLE);
    // Until the first stop the button keeps the theme's own look.
    run_button_->setStyleSheet(on                           ? RUNNING_BUTTON_SHEET
                               : snapshot.stopped_after_run ? STOPPED_BUTTON_SHEET
                                                            : QString());
    const StatusLine line = status_line(snapshot);
    status_->setText(line.text);
    status_->setStyleSheet(QString::fromLatin1(line.warning ? WARNING_STATUS_SHEET : STATUS_SHEET));
    if (!snapshot.input_level_live()) fall_to_zero(input_card_, engine().mic_level);
    if (!snapshot.output_level_live()) fall_to_zero(output_card_, engine().out_level);
}

void MainWindow::on_meter_tick() {
    const audio::StreamSnapshot& snapshot = streams();
    // The input's meter shows what was measured since the last tick even while its side is not
    // known to deliver (a preview reopened after a scan delivers before its news arrives); the
    // level is cleared afterwards all the same.
    input_card_->show_level(shown_level(engine().mic_level));
    if (!snapshot.input_level_live()) engine().mic_level.store(0);
    if (snapshot.output_level_live()) {
        output_card_->show_level(shown_level(engine().out_level));
    } else {
        fall_to_zero(output_card_, engine().out_level);
    }
}

}  // namespace zavlo
