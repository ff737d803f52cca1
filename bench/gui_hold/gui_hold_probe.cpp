// How long the main window holds the GUI thread at login (the window built and shown, its
// devices listed and the remembered ones previewed), at logout (the window destroyed with the
// engine running, as a pass ends) and at close (the window closed with the engine running, then
// destroyed). A 10 ms heartbeat timer on the GUI thread records its longest gap over each step:
// any hold of ours shows as a gap that long. "destroy" is the window's destructor alone, timed
// within the logout step.
//
// Usage: gui_hold_probe [runs] [input name] [output name] [report file]   (default 5 runs on the
// rig's zavlo_mic and zavlo_speaker; on Linux the probe starts a rig of its own, run it inside
// tools/sandbox.sh; under Wine run_under_wine.sh --rig gives one, and the report goes to the
// file since a Windows program's standard output may not come through)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#ifdef ZAVLO_PROBE_OWN_RIG
#include "audio_rig.h"
#endif
#include "recording_prompter.h"
#include "ui/device_entry.h"
#include "ui/device_preferences.h"
#include "ui/main_window.h"
#include "ui/window_parts.h"

namespace {

constexpr int WAIT_LIMIT_MS = 60000;
constexpr int HEARTBEAT_MS = 10;

// The longest time between two ticks of a 10 ms timer since the last reset.
class Heartbeat {
  public:
    Heartbeat() {
        clock_.start();
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(HEARTBEAT_MS);
    }
    void reset() {
        last_ = clock_.nsecsElapsed();
        worst_ = 0;
    }
    double worst_ms() {
        tick();
        return static_cast<double>(worst_) / 1e6;
    }

  private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        worst_ = std::max(worst_, now - last_);
        last_ = now;
    }
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

bool settle(zavlo::MainWindow& window) {
    return QTest::qWaitFor([&] { return window.streams_settled(); }, WAIT_LIMIT_MS);
}

// Lets the event loop run on for a while, so that news arriving after a step counts too.
void run_on(int ms) {
    QElapsedTimer spent;
    spent.start();
    while (spent.elapsed() < ms) QTest::qWait(5);
}

struct Steps {
    std::vector<double> login, logout, close, destroy;
};

// A window as a login builds it, with both devices remembered; once shown, listed and
// previewing, its engine is started.
std::unique_ptr<zavlo::MainWindow> running_window(Heartbeat& beat,
                                                  zavlo::test::RecordingPrompter& prompter,
                                                  std::vector<double>& login) {
    beat.reset();
    auto window = std::make_unique<zavlo::MainWindow>(zavlo::Json::object(), prompter);
    window->show();
    if (!settle(*window)) return nullptr;
    run_on(200);
    login.push_back(beat.worst_ms());
    zavlo::run_button(*window)->click();
    if (!settle(*window) || !window->streams().engine_on()) return nullptr;
    run_on(500);
    return window;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

QString report(const char* step, const std::vector<double>& values) {
    QString line = QString::asprintf(
        "%-7s longest GUI-thread gap: median %7.1f ms, worst %7.1f ms  (", step, median(values),
        values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()));
    for (const double v : values) line += QString::asprintf(" %.1f", v);
    return line + QStringLiteral(" )\n");
}

}  // namespace

int main(int argc, char** argv) {
#ifdef ZAVLO_PROBE_OWN_RIG
    zavlo::test::AudioRig rig;
    if (!rig.ok()) {
        std::fprintf(stderr, "no rig: %s\n", qPrintable(rig.error()));
        return 1;
    }
#endif
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
    const QString mic = args.size() > 2 ? args[2] : QStringLiteral("zavlo_mic");
    const QString out = args.size() > 3 ? args[3] : QStringLiteral("zavlo_speaker");
    {
        QFile config(zavlo::get_config_path());
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
        config.write(zavlo::Json{{"last_mic_device", mic.toStdString()},
                                 {"last_out_device", out.toStdString()}}
                         .dump()
                         .c_str());
    }
    Heartbeat beat;
    zavlo::test::RecordingPrompter prompter;
    Steps steps;
    for (int run = 0; run < runs; ++run) {
        // Logout: the pass ends and destroys the window, engine running.
        auto window = running_window(beat, prompter, steps.login);
        if (!window) return 1;
        beat.reset();
        QElapsedTimer destroying;
        destroying.start();
        window.reset();
        steps.destroy.push_back(double(destroying.nsecsElapsed()) / 1e6);
        run_on(200);
        steps.logout.push_back(beat.worst_ms());

        // Close: the host closes the window (and says yes), then the pass ends.
        window = running_window(beat, prompter, steps.login);
        if (!window) return 1;
        prompter.replies = {true};
        beat.reset();
        window->close();
        window.reset();
        run_on(200);
        steps.close.push_back(beat.worst_ms());
    }
    const QString text = QString::asprintf(
                             "%d runs, each a login with both devices remembered, engine started, "
                             "then logout or close while it runs\n",
                             runs) +
                         report("login", steps.login) + report("logout", steps.logout) +
                         report("close", steps.close) + report("destroy", steps.destroy);
    std::fputs(text.toUtf8().constData(), stdout);
    if (args.size() > 4) {
        QFile file(args[4]);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) return 1;
    }
    return 0;
}
