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
// Each of those starts gets an empty per-user cache folder of its own: a first start on a machine,
// which waits for the font. Then, with one folder holding the font kept by one more start, the
// program starts as often again while the font server takes the request and never answers.
//
// Usage: startup_probe [runs] [font file] [--floor PROGRAM] [--program PROGRAM]   (the program
// must be built for the origin http://127.0.0.1:47801; run it inside tools/sandbox.sh)
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "build_settings.h"
#include "scripted_server.h"

using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;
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

QString program_path = QStringLiteral(ZAVLO_EXECUTABLE);
QString program_cache_home;  // XDG_CACHE_HOME of the next start; its cache folder lies below

QProcessEnvironment program_environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!program_cache_home.isEmpty())
        env.insert(QStringLiteral("XDG_CACHE_HOME"), program_cache_home);
    return env;
}

enum class FontServer { Serves, Hangs };

// One start; with FontServer::Hangs the font request is held unanswered until the program ends.
bool measure_once(const QByteArray& font, Run& run, FontServer font_server = FontServer::Serves) {
    ScriptedServer service({.port = 47801});
    if (!service.listening()) return false;
    service.set_default("/UKIJBasma.ttf", font_server == FontServer::Hangs
                                              ? ScriptedReply::held()
                                              : ScriptedReply::bytes(font, "font/ttf"));
    service.set_default("/api/wx_qr_login.php",
                        ScriptedReply::json(R"({"success": false, "message": "bench"})"));

    QProcess program;
    program.setProcessEnvironment(program_environment());
    const Clock::time_point start = Clock::now();
    program.start(program_path, {});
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
    if (font_server == FontServer::Hangs) return true;  // the font request may come at any time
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
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--program"));
        at >= 0 && at + 1 < arguments.size()) {
        program_path = arguments[at + 1];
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
        const QTemporaryDir first_start_cache;
        program_cache_home = first_start_cache.path();
        if (!first_start_cache.isValid() || !measure_once(font, run)) {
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
    // Starts with the kept font while the font server hangs; one start with the font served
    // keeps it first.
    const QTemporaryDir kept_font_cache;
    program_cache_home = kept_font_cache.path();
    Run seeding;
    if (!kept_font_cache.isValid() || !measure_once(font, seeding)) {
        std::fprintf(stderr, "the start that keeps the font did not reach its login window\n");
        return 1;
    }
    std::vector<double> hanging_times;
    for (int i = 0; i < runs; ++i) {
        Run run;
        if (!measure_once(font, run, FontServer::Hangs)) {
            std::fprintf(stderr, "run %d with a hanging font server: no login window\n", i + 1);
            return 1;
        }
        hanging_times.push_back(run.window_ms);
        std::printf("run %2d, kept font, font server hanging: login window after %6.1f ms\n", i + 1,
                    run.window_ms);
    }
    std::printf(
        "login window, kept font, font server hanging: min %.1f ms, median %.1f ms, max "
        "%.1f ms over %d runs\n",
        *std::min_element(hanging_times.begin(), hanging_times.end()), median(hanging_times),
        *std::max_element(hanging_times.begin(), hanging_times.end()), runs);
    if (!floor_times.empty()) {
        const auto compare = [&](const char* what, const std::vector<double>& times,
                                 const char* floor_name, const std::vector<double>& floor,
                                 const char* goal) {
            std::printf("%s against the %s: %.1f ms / %.1f ms = %.2fx (goal <= %s)\n", what,
                        floor_name, median(times), median(floor), median(times) / median(floor),
                        goal);
        };
        const auto describe = [&](const char* floor_name, const std::vector<double>& times) {
            std::printf("%s: min %.1f ms, median %.1f ms, max %.1f ms over %d runs\n", floor_name,
                        *std::min_element(times.begin(), times.end()), median(times),
                        *std::max_element(times.begin(), times.end()), runs);
        };
        describe("minimal Qt window", floor_times);
        compare("start-up", window_times, "minimal Qt window", floor_times, "1.5x");
        describe("minimal Qt window with a line of text", text_floor_times);
        compare("start-up", window_times, "minimal Qt window with a line of text", text_floor_times,
                "1.5x");
        compare("start-up with a kept font, font server hanging,", hanging_times,
                "minimal Qt window with a line of text", text_floor_times, "1.3x");
    }
    return 0;
}
