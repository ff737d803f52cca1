// Builds the login window and a main window with a sample user and avatar, as a pass would
// show them, and saves a picture of each state (window_renders.h). No network: the login window
// is grabbed before its first request goes out, and the main window's user record names no
// avatar address (the sample avatar is handed to it directly). The pictures under
// tests/tools/golden are made by this tool.
//
// Usage: zavlo_render_windows OUTPUT_DIR [UYGHUR_FONT_FILE]
#include <QApplication>
#include <QDir>
#include <QTextStream>

#include "window_renders.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        err << "usage: zavlo_render_windows OUTPUT_DIR [UYGHUR_FONT_FILE]\n";
        return 2;
    }
    const QDir out(args[1]);
    if (!out.exists() && !QDir().mkpath(out.path())) {
        err << "cannot create " << out.path() << "\n";
        return 1;
    }
    if (!zavlo::render::set_up_pass_look(args.size() >= 3 ? args[2] : QString())) {
        err << "cannot load the font " << args[2] << "\n";
        return 1;
    }
    for (const zavlo::render::WindowRender& render : zavlo::render::render_windows()) {
        const QString path = out.filePath(render.name + QStringLiteral(".png"));
        if (render.image.isNull() || !render.image.save(path)) {
            err << "cannot render or save " << path << "\n";
            return 1;
        }
        QTextStream(stdout) << path << "\n";
    }
    return 0;
}
