#include <QCloseEvent>
#include <QComboBox>
#include <QMessageBox>
#include <QString>

#include "audio/stream_control.h"
#include "ui/device_entry.h"
#include "ui/main_window.h"
#include "ui/prompter.h"
#include "ui/window_captions.h"

// Starting and stopping the audio engine from the run button, and releasing every stream when
// the window closes or goes away.
namespace zavlo {

void MainWindow::on_run_clicked() {
    using Engine = audio::StreamSnapshot::Engine;
    switch (streams().engine) {
        case Engine::running:
        case Engine::waiting:
            streams_->stop_engine();
            render_streams();
            // A preview opened while the engine ran (input changed meanwhile) is replaced by a
            // fresh one on the entry now current.
            stop_preview();
            start_preview();
            return;
        case Engine::starting:
            // Not yet answered: the answer decides what the next click does.
            return;
        case Engine::idle:
            start_engine();
            return;
    }
}

void MainWindow::start_engine() {
    stop_preview();
    const auto mic = current_entry(input_list_);
    const auto out = current_entry(output_list_);
    if (!mic || !out) {
        prompter_->tell(this, QMessageBox::Warning, NOTICE_TITLE, CHOOSE_BOTH_TEXT);
        return;
    }
    if (out->ch < 2) {
        prompter_->tell(this, QMessageBox::Warning, NOTICE_TITLE, STEREO_OUTPUT_TEXT);
        return;
    }
    if (mic->id == out->id && mic->id >= 0) {
        prompter_->tell(this, QMessageBox::Warning, ECHO_TITLE, ECHO_TEXT);
        return;
    }
    // The control thread empties the queue, opens and starts both streams, and answers with
    // engine_started (running look, status) or engine_failed (the critical box).
    streams_->start_engine(wanted(*mic), wanted(*out));
}

void MainWindow::release_streams() {
    stop_preview();
    streams_->stop_engine();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // Closing cuts her voice off the stream: a running engine (or one starting) asks first. The
    // question's own event loop keeps the streams' news coming, and the streams play on.
    const auto engine = streams().engine;
    if (engine != audio::StreamSnapshot::Engine::idle &&
        !prompter_->confirm(this, CLOSE_TITLE, CLOSE_QUESTION)) {
        e->ignore();
        return;
    }
    release_streams();
    e->accept();
}

}  // namespace zavlo
