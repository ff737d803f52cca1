// Device loss and return under the running engine of a real main window on the virtual audio rig
// (its JACK server stopped and started again under the same names), and re-scans of an idle
// window. Prints, over the outages and re-scans, min / median / max of:
//   - the time from a stream's death to the status naming the missing device;
//   - the time from the device's return to audio in the recorded output, and to the status;
//   - the duration of a re-scan (a device list opened) and of a recovery;
//   - the longest the GUI thread went without running its event loop during each.
// Usage: device_loss_bench [outages]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "audio/stream_life.h"
#include "audio_rig.h"
#include "engine_window_driver.h"
#include "float_wav.h"
#include "recording_prompter.h"
#include "ui/window_parts.h"

using namespace zavlo;
using namespace zavlo::test;

namespace {

constexpr int RATE = 48000;
constexpr int SAFETY_MS = 60000;

// The longest gap between two runs of a 1 ms timer on the GUI thread: how long the window could
// not have answered the user.
class HoldWatch {
  public:
    HoldWatch() {
        clock_.start();
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start();
    }
    void reset() {
        last_ = clock_.elapsed();
        longest_ = 0;
    }
    qint64 longest() const { return longest_; }

  private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// Runs the event loop (not QTest's sleeping wait) until `done`, checked every millisecond.
bool run_until(const std::function<bool()>& done, int timeout_ms = SAFETY_MS) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

// Starts the rig script without blocking; `finished_ms` is set from `clock` when it ends.
void run_script_async(QProcess& process, const AudioRig& rig, const QString& command,
                      const QElapsedTimer& clock, qint64& finished_ms) {
    finished_ms = -1;
    QObject::connect(&process, &QProcess::finished,
                     [&clock, &finished_ms] { finished_ms = clock.elapsed(); });
    process.start(QStringLiteral("bash"), {AudioRig::script_path(), command, rig.dir()});
}

struct Figures {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    void print(const char* what, const char* beside) {
        std::sort(values.begin(), values.end());
        if (values.empty()) {
            std::printf("%-52s no value\n", what);
            return;
        }
        std::printf("%-52s %6.0f / %6.0f / %6.0f ms   (%s)\n", what, values.front(),
                    values[values.size() / 2], values.back(), beside);
    }
};

bool tells_loss(const MainWindow& window) {
    return zavlo::status_label(window)->text().startsWith(QStringLiteral("⚠️ 设备已断开"));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int outages = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;

    AudioRig rig({.rate = RATE});
    if (!rig.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(rig.error()));
        return 1;
    }
    QElapsedTimer built;
    built.start();
    auto window = open_main_window();
    if (!window) return 1;
    const qint64 construction = built.elapsed();
    choose_device(zavlo::input_list(*window), QStringLiteral("zavlo_mic"));
    choose_device(zavlo::output_list(*window), QStringLiteral("zavlo_speaker"));
    RecordingPrompter answerer(*window);
    HoldWatch hold;

    Figures from_kill, server_exit, to_audio, to_status, hold_outage, hold_recovery;
    Figures rescan, hold_rescan;
    const audio::StreamLife::Timing timing;
    for (int outage = 0; outage < outages; ++outage) {
        click_run_button(*window);
        if (!window->streams().engine_on() ||
            !run_until([&] { return zavlo::output_meter(*window)->value() > 0; })) {
            std::fprintf(stderr, "the engine did not run\n");
            return 1;
        }

        // Death: the server goes; the status must tell.
        QElapsedTimer clock;
        clock.start();
        qint64 server_gone = -1;
        QProcess stop;
        hold.reset();
        run_script_async(stop, rig, QStringLiteral("stop"), clock, server_gone);
        qint64 told = -1;
        if (!run_until([&] {
                if (told < 0 && tells_loss(*window)) told = clock.elapsed();
                return told >= 0 && server_gone >= 0;
            })) {
            std::fprintf(stderr, "the loss was not told\n");
            return 1;
        }
        hold_outage.add(double(hold.longest()));
        // The streams stop delivering at the kill; the server itself takes longer to exit.
        from_kill.add(double(told));
        server_exit.add(double(server_gone));

        // Return: the server comes back; the recorded output must carry the engine again.
        qint64 server_back = -1;
        QProcess restart;
        QElapsedTimer back_clock;
        back_clock.start();
        run_script_async(restart, rig, QStringLiteral("restart"), back_clock, server_back);
        if (!run_until([&] { return server_back >= 0; })) return 1;
        const QString recording = rig.file(QStringLiteral("bench_return.wav"));
        rig.start_recording(recording, 8.0);  // blocks until the recorder listens
        const qint64 recording_from = back_clock.elapsed();
        hold.reset();
        if (!run_until([&] {
                return zavlo::status_label(*window)->text().startsWith(QStringLiteral("🔴"));
            })) {
            std::fprintf(stderr, "the engine did not come back\n");
            return 1;
        }
        to_status.add(double(back_clock.elapsed() - server_back));
        hold_recovery.add(double(hold.longest()));
        rig.finish_recording();
        if (const auto recorded = read_float_wav(recording)) {
            const auto left = recorded->channel(0);
            for (std::size_t n = 0; n < left.size(); ++n) {
                if (std::abs(left[n]) > 1e-3f) {
                    to_audio.add(double(recording_from - server_back) + 1000.0 * double(n) / RATE);
                    break;
                }
            }
        }
        click_run_button(*window);
    }

    // Re-scans: an idle window with a preview running, a device list opened.
    for (int scan = 0; scan < outages; ++scan) {
        QElapsedTimer clock;
        clock.start();
        hold.reset();
        zavlo::input_list(*window)->showPopup();
        if (!run_until([&] { return window->streams_settled(); })) return 1;
        rescan.add(double(clock.elapsed()));
        hold_rescan.add(double(hold.longest()));
        zavlo::input_list(*window)->hidePopup();
    }

    std::printf(
        "device loss and return on the rig, %d outages and %d re-scans "
        "(min / median / max)\n",
        outages, outages);
    char floor[160];
    std::snprintf(floor, sizeof floor,
                  "floor: silent for %lld ms after the last block = dead, looked at then",
                  static_cast<long long>(timing.stall.count()));
    from_kill.print("stream death -> status (from the kill command)", floor);
    server_exit.print("(the server's own exit after the kill)", "the rig script's 50 ms poll");
    char peer[160];
    std::snprintf(peer, sizeof peer, "peer: a search every %lld ms + one PortAudio start",
                  static_cast<long long>(timing.rescan.count()));
    to_audio.print("device return -> audio in the recorded output", peer);
    to_status.print("device return -> status running again", peer);
    rescan.print("re-scan (list opened, idle, preview on)", "PortAudio ended and started");
    hold_outage.print("longest GUI hold during an outage", "limit 250 ms; meter tick 40 ms");
    hold_recovery.print("longest GUI hold during a recovery", "limit 250 ms; meter tick 40 ms");
    hold_rescan.print("longest GUI hold during a re-scan", "limit 250 ms; meter tick 40 ms");
    std::printf("%-52s %6lld ms   (before the window shows)\n",
                "first look at the devices, window built", static_cast<long long>(construction));
    std::printf("boxes shown: %zu\n", answerer.boxes.size());
    return 0;
}
