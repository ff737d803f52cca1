// Starts the real program several times against a loopback stand-in of the service that
// serves the Uyghur font, and reports how long each start took until the login window was
// shown. The window asks for its first code 200 ms after it is built and shown, so the time of
// that request at the server, less 200 ms, bounds the moment the window appeared (from above,
// by the worker's thread start and connection).
//
// Usage: startup_probe [runs] [font file]   (the program must be built for the origin
// http://127.0.0.1:47801; run it inside tools/sandbox.sh)
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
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

bool measure_once(const QByteArray& font, Run& run) {
    ScriptedServer service(47801);
    if (!service.listening()) return false;
    service.set_default("/UKIJBasma.ttf", ScriptedReply::bytes(font, "font/ttf"));
    service.set_default("/api/wx_qr_login.php",
                        ScriptedReply::json(R"({"success": false, "message": "bench"})"));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QString font_path =
        argc > 2 ? QString::fromLocal8Bit(argv[2])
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
    for (int i = 0; i < runs; ++i) {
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
    return 0;
}
