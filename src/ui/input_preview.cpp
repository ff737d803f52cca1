#include <QComboBox>
#include <QProgressBar>

#include <algorithm>

#include "audio/audio_engine.h"
#include "audio/audio_stream.h"
#include "ui/device_entry.h"
#include "ui/main_window.h"
#include "ui/stream_rate.h"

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
    const audio::StreamParameters parameters{mic->id, mic->ch, stream_rate({mic->sr})};
    auto opening = audio::AudioStream::open(engine(), audio::StreamRole::preview, parameters);
    if (!opening.stream) return;  // fails silently: the meter falls to 0 on the next tick
    preview_stream = std::make_unique<audio::AudioStream>(std::move(*opening.stream));
    // A stream that opened but did not start stays recorded; the next stop_preview closes it.
    if (preview_stream->start()) return;
    previewing = true;
}

void MainWindow::stop_preview() {
    if (preview_stream) preview_stream->release();
    preview_stream.reset();
    previewing = false;
}

void MainWindow::update_meters() {
    auto& state = engine();
    mic_meter->setValue(std::clamp(state.mic_level.load(), 0, 100));
    out_meter->setValue(running ? std::clamp(state.out_level.load(), 0, 100) : 0);
    if (!running && !previewing) {
        state.mic_level.store(0);
        state.out_level.store(0);
    }
}

}  // namespace zavlo
