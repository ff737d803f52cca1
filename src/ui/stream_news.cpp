#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "audio/audio_engine.h"
#include "audio/stream_control.h"
#include "ui/device_card.h"
#include "ui/device_entry.h"
#include "ui/device_lists.h"
#include "ui/main_window.h"
#include "ui/prompter.h"
#include "ui/stream_captions.h"
#include "ui/voice_health_line.h"
#include "ui/window_captions.h"

// What the streams' control thread reports, applied on the GUI thread: the devices PortAudio
// sees (to the lists), and the snapshot of the streams that the run button, the status line and
// the meters show.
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
    // Applying may have given commands of its own (the remembered input's preview).
    return streams_->settled();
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
            if (device_lists_->filled()) {
                device_lists_->refill(devices);
            } else {
                on_first_catalogue(devices);
            }
        }
        render_streams();
        if (news.start_failure) {
            prompter_->tell(this, QMessageBox::Critical, START_FAILED_TITLE,
                            START_FAILED_PREFIX + QString::fromStdString(*news.start_failure));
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
    const StatusLine line =
        status_line(snapshot, {!device_lists_->filled(), device_lists_->missing()});
    status_->setText(line.text);
    status_->setStyleSheet(QString::fromLatin1(line.warning ? WARNING_STATUS_SHEET : STATUS_SHEET));
    if (!snapshot.input_level_live()) fall_to_zero(input_card_, engine().mic_level);
    if (!snapshot.output_level_live()) fall_to_zero(output_card_, engine().out_level);
    health_line_->show_run(on, engine().health.counts());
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
    health_line_->show_run(snapshot.engine_on(), engine().health.counts());
}

}  // namespace zavlo
