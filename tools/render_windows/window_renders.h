#pragma once

#include <QImage>
#include <QString>
#include <vector>

namespace zavlo::render {

// One picture of a window in one state, named as its PNG file is (without the extension).
struct WindowRender {
    QString name;
    QImage image;
};

// The look of a pass without a network: Fusion, the dark palette, and the Uyghur font registered
// from a file instead of fetched. False when the font file does not register.
bool set_up_pass_look(const QString& uyghur_font_file);

// The login window before its first request; the main window with a sample user and avatar,
// fresh, and with both meters showing a level. Needs an application object and no audio device
// (an empty rig), so that the device lists hold their placeholders.
std::vector<WindowRender> render_windows();

}  // namespace zavlo::render
