#include <QComboBox>

#include <algorithm>

#include "audio/audio_engine.h"
#include "audio/stream_life.h"
#include "ui/device_entry.h"
#include "ui/main_window.h"

// The input preview (a capture stream whose only product is the input level) and the meters.
namespace zavlo {

void MainWindow::on_mic_changed(int index) {
    if (index < 0) return;
    stop_preview();
    start_preview();
    save_device_selection();
}

void MainWindow::start_preview() {
    const auto mic = current_entry(mic_cb);
    if (!mic) return;
    // `previewing` turns true when the control thread reports the preview delivering; a preview
    // that cannot be opened fails silently and the meter falls to 0 on the next tick.
    preview_command_ = life_->start_preview(wanted(*mic));
}

void MainWindow::stop_preview() {
    preview_command_ = life_->stop_preview();
    previewing = false;
    end_preview_wait();
}

void MainWindow::update_meters() {
    apply_stream_news();  // should the queued notice be late
    auto& state = engine();
    // A side of the engine whose device is missing shows 0; the other side goes on.
    const bool capture_delivers = running && !capture_lost_;
    const bool output_delivers = running && !output_lost_;
    mic_meter->setValue(std::clamp(state.mic_level.load(), 0, 100));
    out_meter->setValue(output_delivers ? std::clamp(state.out_level.load(), 0, 100) : 0);
    if (!capture_delivers && !previewing) state.mic_level.store(0);
    if (!output_delivers) state.out_level.store(0);
}

}  // namespace zavlo
