#include "app/pass_loop.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPalette>
#include <memory>
#include <string>
#include <vector>

#include "app/app_controller.h"
#include "app/single_instance.h"
#include "build_settings.h"
#include "service/workers.h"
#include "shell/app_palette.h"
#include "shell/event_loop_choice.h"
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

int run_pass(int argc, char** argv, InstanceClaim* instance) {
    ArgumentCopy args(argc, argv);
    choose_plain_event_loop();
    QApplication app(args.argc(), args.argv());
    // Listening before the font fetch: a later start meanwhile is shown the login window as soon
    // as the event loop runs.
    const std::unique_ptr<QObject> later_starts =
        instance != nullptr ? instance->listen(&bring_windows_to_front) : nullptr;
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

int run_passes(int argc, char** argv, InstanceClaim* instance) {
    while (run_pass(argc, argv, instance) == RESTART_EXIT_CODE) {
    }
    return 0;
}

int run_program(int argc, char** argv) {
    // Held for every pass: a logout's new pass is the same copy.
    InstanceClaim instance;
    if (!instance.held()) return 0;  // the running copy shows itself instead
    return run_passes(argc, argv, &instance);
}

}  // namespace zavlo
