#pragma once

#include <QString>
#include <memory>

#include "audio/stream_life.h"
#include "ui/main_window.h"

class QComboBox;

namespace zavlo::test {

// A shown main window, built the way the program builds it after a login without an avatar.
std::unique_ptr<MainWindow> open_main_window();

// Makes the row whose device carries `name` current and waits until the window has settled;
// false when no row does.
bool choose_device(QComboBox* list, const QString& name);

// A click on the run button as the user makes it: a mouse click delivered to the window. Returns
// once the window has settled (the start answered, any box shown and answered).
void click_run_button(MainWindow& window);

// Waits until the streams' control thread has carried out every command given so far and the
// window has applied what it reported. False when that takes longer than a minute.
bool settle(MainWindow& window);

// Which streams of the window are open now.
audio::OpenStreams open_streams(MainWindow& window);

}  // namespace zavlo::test
