// Takes pictures of the main window at work on the virtual audio rig, for the documentation: the
// engine running, the input card muted, and the question a close asks while the engine runs.
// Real windows on a real X server (or under Wine), since the question box is a window of its own.
//
// Usage: main_window_pictures OUTPUT_DIR [input name] [output name]   (Linux: it starts a rig of
// its own; run it inside tools/sandbox.sh under xvfb-run. Wine: run_under_wine.sh --rig.)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <memory>

#ifdef ZAVLO_PICTURES_OWN_RIG
#include "audio_rig.h"
#endif
#include "ui/device_entry.h"
#include "ui/device_preferences.h"
#include "ui/main_window.h"
#include "ui/prompter.h"
#include "ui/window_parts.h"

namespace {

constexpr int WAIT_LIMIT_MS = 60000;

bool settle(zavlo::MainWindow& window) {
    return QTest::qWaitFor([&] { return window.streams_settled(); }, WAIT_LIMIT_MS);
}

bool choose(QComboBox* list, const QString& name) {
    const std::vector<int> rows = zavlo::rows_named(list, name);
    if (rows.empty()) return false;
    list->setCurrentIndex(rows.front());
    return true;
}

// What the screen shows of these widgets' windows, frames included.
QImage screen_part(const QList<QWidget*>& windows) {
    QRect area;
    for (const QWidget* window : windows) area |= window->frameGeometry();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

bool save(const QImage& image, const QDir& dir, const QString& name) {
    const bool ok = !image.isNull() && image.save(dir.filePath(name));
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(name));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef ZAVLO_PICTURES_OWN_RIG
    zavlo::test::AudioRig rig;
    if (!rig.ok()) return 1;
#endif
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) return 2;
    const QDir out(args[1]);
    if (!QDir().mkpath(out.path())) return 1;
    const QString mic = args.size() > 2 ? args[2] : QStringLiteral("zavlo_mic");
    const QString speaker = args.size() > 3 ? args[3] : QStringLiteral("zavlo_speaker");
    QFile::remove(zavlo::get_config_path());
#ifdef ZAVLO_PICTURES_OWN_RIG
    // A tone into the microphone, so that both meters move.
    rig.start_feed({QStringLiteral("-n"), QStringLiteral("synth"), QStringLiteral("120"),
                    QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                    QStringLiteral("0.5")});
#endif

    zavlo::MainWindow window(zavlo::Json{{"nickname", "主播小王"}});
    window.move(40, 40);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !settle(window)) return 1;
    if (!choose(zavlo::input_list(window), mic) || !choose(zavlo::output_list(window), speaker) ||
        !settle(window))
        return 1;
    zavlo::run_button(window)->click();
    if (!settle(window) || !window.streams().engine_on()) return 1;
    QTest::qWait(1500);  // meters moving, the health of the run shown
    bool ok = save(screen_part({&window}), out, QStringLiteral("main_window_running.png"));

    QTest::mouseClick(zavlo::mute_button(window), Qt::LeftButton);
    QTest::qWait(500);
    ok = save(screen_part({&window}), out, QStringLiteral("main_window_muted.png")) && ok;
    QTest::mouseClick(zavlo::mute_button(window), Qt::LeftButton);

    // The question is a modal box with its own event loop: it is pictured from within, then
    // answered No, and the engine plays on.
    QTimer::singleShot(1000, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            ok = false;
            return;
        }
        ok = save(screen_part({&window, box}), out, QStringLiteral("close_question.png")) && ok;
        QTest::keyClick(box, Qt::Key_Escape);
    });
    window.close();
    ok = ok && window.isVisible() && window.streams().engine_on();
    zavlo::run_button(window)->click();
    settle(window);
    return ok ? 0 : 1;
}
