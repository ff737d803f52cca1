// Starts the real program several times against a loopback stand-in of the service that
// serves the Uyghur font, and reports how long each start took until the login window was
// shown. The window asks for its first code 200 ms after it is built and shown, so the time of
// that request at the server, less 200 ms, bounds the moment the window appeared (from above,
// by the worker's thread start and connection).
//
// With --floor PROGRAM it also starts a minimal Qt Widgets program (bench/floor/qt_floor_window)
// as often, alternating with the real one, and compares the two the same way: that program arms
// the same 200 ms timer when its window is built and writes "timer" when it fires.
//
// Usage: startup_probe [runs] [font file] [--floor PROGRAM]   (the program must be built for the
// origin http://127.0.0.1:47801; run it inside tools/sandbox.sh)
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "build_settings.h"
#include "scripted_server.h"

using zavlo::testing::ScriptedReply;
using zavlo::testing::ScriptedServer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double FIRST_REQUEST_DELAY_MS = 200.0;
constexpr int RUN_LIMIT_MS = 30000;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Run {
    double font_request_ms = 0;  // process start to the font request
    double window_ms = 0;        // process start to the login window
};

QProcessEnvironment program_environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

bool measure_once(const QByteArray& font, Run& run) {
    ScriptedServer service(47801);
    if (!service.listening()) return false;
    service.set_default("/UKIJBasma.ttf", ScriptedReply::bytes(font, "font/ttf"));
    service.set_default("/api/wx_qr_login.php",
                        ScriptedReply::json(R"({"success": false, "message": "bench"})"));

    QProcess program;
    program.setProcessEnvironment(program_environment());
    const Clock::time_point start = Clock::now();
    program.start(QStringLiteral(ZAVLO_EXECUTABLE), {});
    bool seen = false;
    while (ms_between(start, Clock::now()) < RUN_LIMIT_MS) {
        if (service.count("/api/wx_qr_login.php") > 0) {
            seen = true;
            break;
        }
        QThread::msleep(1);  // polling the server's record, not synchronising the program
    }
    program.kill();
    program.waitForFinished();
    if (!seen) return false;
    const auto requests = service.requests();
    run.font_request_ms = ms_between(start, requests.first().received);
    run.window_ms = ms_between(start, service.requests("/api/wx_qr_login.php").first().received) -
                    FIRST_REQUEST_DELAY_MS;
    return requests.first().path == "/UKIJBasma.ttf";
}

// Process start to the floor program's "timer" line, less the 200 ms of its timer.
std::optional<double> measure_floor_once(const QString& floor_program,
                                         const QStringList& arguments) {
    QProcess program;
    program.setProcessEnvironment(program_environment());
    const Clock::time_point start = Clock::now();
    program.start(floor_program, arguments);
    std::optional<double> window_ms;
    while (!window_ms && ms_between(start, Clock::now()) < RUN_LIMIT_MS &&
           program.waitForReadyRead(RUN_LIMIT_MS)) {
        while (program.canReadLine()) {
            if (program.readLine().trimmed() == "timer")
                window_ms = ms_between(start, Clock::now()) - FIRST_REQUEST_DELAY_MS;
        }
    }
    program.kill();
    program.waitForFinished();
    return window_ms;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QString floor_program;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--floor"));
        at >= 0 && at + 1 < arguments.size()) {
        floor_program = arguments[at + 1];
        arguments.remove(at, 2);
    }
    const int runs = !arguments.isEmpty() ? std::max(1, arguments[0].toInt()) : 10;
    const QString font_path =
        arguments.size() > 1
            ? arguments[1]
            : QStringLiteral("/usr/share/fonts/truetype/fonts-ukij-uyghur/UKIJBasma.ttf");
    if (QLatin1String(zavlo::SERVICE_ORIGIN) != QLatin1String("http://127.0.0.1:47801")) {
        std::fprintf(stderr, "build with -DZAVLO_SERVICE_ORIGIN=http://127.0.0.1:47801\n");
        return 2;
    }
    QFile file(font_path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the font %s\n", qPrintable(font_path));
        return 2;
    }
    const QByteArray font = file.readAll();

    std::vector<double> font_times;
    std::vector<double> window_times;
    // The floor as it stands, and with one line of text: the first text loads the font
    // configuration and the fonts, which any window with a caption pays.
    std::vector<double> floor_times, text_floor_times;
    for (int i = 0; i < runs; ++i) {
        if (!floor_program.isEmpty()) {
            const auto floor_ms = measure_floor_once(floor_program, {});
            const auto text_floor_ms =
                measure_floor_once(floor_program, {QStringLiteral("--text")});
            if (!floor_ms || !text_floor_ms) {
                std::fprintf(stderr, "run %d: the floor program did not show its window\n", i + 1);
                return 1;
            }
            floor_times.push_back(*floor_ms);
            text_floor_times.push_back(*text_floor_ms);
        }
        Run run;
        if (!measure_once(font, run)) {
            std::fprintf(stderr, "run %d: the program did not reach its login window\n", i + 1);
            return 1;
        }
        font_times.push_back(run.font_request_ms);
        window_times.push_back(run.window_ms);
        std::printf("run %2d: font request after %6.1f ms, login window after %6.1f ms\n", i + 1,
                    run.font_request_ms, run.window_ms);
    }
    std::printf(
        "login window: min %.1f ms, median %.1f ms, max %.1f ms over %d runs (goal < 250)\n",
        *std::min_element(window_times.begin(), window_times.end()), median(window_times),
        *std::max_element(window_times.begin(), window_times.end()), runs);
    std::printf("font request: median %.1f ms\n", median(font_times));
    if (!floor_times.empty()) {
        const auto compare = [&](const char* floor_name, const std::vector<double>& times) {
            std::printf("%s: min %.1f ms, median %.1f ms, max %.1f ms over %d runs\n", floor_name,
                        *std::min_element(times.begin(), times.end()), median(times),
                        *std::max_element(times.begin(), times.end()), runs);
            std::printf("start-up against the %s: %.1f ms / %.1f ms = %.2fx (goal <= 1.5x)\n",
                        floor_name, median(window_times), median(times),
                        median(window_times) / median(times));
        };
        compare("minimal Qt window", floor_times);
        compare("minimal Qt window with a line of text", text_floor_times);
    }
    return 0;
}
