#include "app/pass_loop.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPalette>
#include <string>
#include <vector>

#include "app/app_controller.h"
#include "build_settings.h"
#include "service/workers.h"
#include "shell/app_palette.h"
#include "shell/icon_path.h"
#include "shell/uyghur_font.h"

namespace zavlo {

namespace {

// Qt removes the options it recognises from argc/argv, so each pass works on its own copy.
class ArgumentCopy {
  public:
    ArgumentCopy(int argc, char** argv) : texts_(argv, argv + argc) {
        for (std::string& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
        count_ = argc;
    }
    int& argc() { return count_; }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
    int count_ = 0;
};

void style_application() {
    QApplication::setStyle(QStringLiteral("Fusion"));
    // A missing file gives an empty icon; the windows then carry the platform's default. The
    // empty icon is made directly: probing a missing file would load every image-format plugin
    // before the first window shows.
    const QString icon_path = get_icon_path();
    QApplication::setWindowIcon(QFileInfo::exists(icon_path) ? QIcon(icon_path) : QIcon());
    QApplication::setPalette(dark_application_palette(QApplication::palette()));
}

}  // namespace

int run_pass(int argc, char** argv) {
    ArgumentCopy args(argc, argv);
    QApplication app(args.argc(), args.argv());
    style_application();
    load_uyghur_font();  // before any window of the pass exists
    int code = 0;
    {
        App controller;
        code = QApplication::exec();
    }  // the controller and its windows go before the application object
    shutdown_workers();
    return code;
}

int run_passes(int argc, char** argv) {
    while (run_pass(argc, argv) == RESTART_EXIT_CODE) {
    }
    return 0;
}

}  // namespace zavlo
