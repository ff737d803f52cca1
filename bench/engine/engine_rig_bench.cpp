// Measures the engine on the virtual audio rig through the real main window:
//   peak memory (VmHWM) with the main window open, before any stream and while running;
//   CPU use of this process over a span with the engine and an input preview running;
//   the capture-to-output delay, from recordings that hold the microphone and the speaker: a
//   second after the voice opened, and two minutes on, once it holds the least spare its
//   callbacks allow.
// Usage: engine_rig_bench [seconds of CPU measurement, default 30]
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <cstdio>

#include "audio/audio_engine.h"
#include "audio_rig.h"
#include "engine_signal_analysis.h"
#include "engine_window_driver.h"
#include "float_wav.h"
#include "ui/window_parts.h"

using namespace zavlo;
using namespace zavlo::test;

namespace {

constexpr int RATE = 48000;
// A voice watches its fill for about 87 s before its spare falls, and the spare falls to the
// least within about 20 s more.
constexpr double SETTLED_S = 120.0;

long peak_memory_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Prints the capture-to-output delay read from a recording of the microphone and the speaker,
// the voice being fed meanwhile.
void print_delay(AudioRig& rig, const char* when) {
    const QString recorded_path = rig.file(QStringLiteral("mic_and_speaker.wav"));
    if (!rig.record_mic_and_speaker(recorded_path, 3.0)) {
        std::printf("capture-to-output delay, %s: recording failed\n", when);
        return;
    }
    const auto recorded = read_float_wav(recorded_path);
    if (!recorded || recorded->channels != 3) {
        std::printf("capture-to-output delay, %s: unreadable recording\n", when);
        return;
    }
    const auto mic = recorded->channel(0);
    const auto left = recorded->channel(1);
    const auto right = recorded->channel(2);
    // The voice as the output carries it: v = (0.18 - (L - R)) / 1.64.
    const std::size_t window_frames = RATE / 2, max_delay = 16 * 1024;
    const std::size_t from = RATE / 2;  // the voice seen at the output from here on
    std::vector<float> seen(window_frames), heard(window_frames + max_delay);
    for (std::size_t n = 0; n < window_frames; ++n)
        seen[n] = (0.18f - (left[from + n] - right[from + n])) / 1.64f;
    for (std::size_t n = 0; n < heard.size(); ++n) heard[n] = mic[from - max_delay + n];
    // seen[t] = heard[t + k] means the output lags the microphone by max_delay - k.
    const std::size_t k = best_offset(seen, heard, max_delay);
    const auto delay = double(max_delay - k);
    std::printf("capture-to-output delay, %s: %.0f frames = %.2f blocks of 1024 = %.1f ms\n", when,
                delay, delay / 1024.0, 1000.0 * delay / RATE);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double cpu_span = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 30.0;

    AudioRig rig({.rate = RATE});
    if (!rig.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(rig.error()));
        return 1;
    }
    auto window = open_main_window();
    if (!window) return 1;
    std::printf("peak memory, main window open, no stream: %ld KiB\n", peak_memory_kib());

    choose_device(zavlo::input_list(*window), QStringLiteral("zavlo_mic"));
    choose_device(zavlo::output_list(*window), QStringLiteral("zavlo_speaker"));
    QElapsedTimer held;
    held.start();
    click_run_button(*window);
    std::printf(
        "start path, click to streams running (the GUI thread keeps turning meanwhile): %lld ms\n",
        held.elapsed());
    if (!window->streams().engine_on()) return 1;
    // A preview next to the engine, as after choosing another input while running.
    choose_device(zavlo::input_list(*window), QStringLiteral("zavlo_mic_mono"));

    // Delay: feed the voice, record microphone and speaker on one time line, once the voice has
    // opened and again once it has watched its fill long enough to hold the least spare.
    const VoiceSignal voice{.sample_rate = RATE};
    FloatAudio fed{.sample_rate = RATE, .channels = 2, .samples = {}};
    for (const float v : voice.samples(8 * RATE)) fed.samples.insert(fed.samples.end(), {v, v});
    const QString fed_path = rig.file(QStringLiteral("voice.wav"));
    write_float_wav(fed_path, fed);
    rig.start_feed({fed_path});
    if (!QTest::qWaitFor([&] { return window->engine().voice_on.load(); }, 10000)) {
        std::printf("capture-to-output delay: the voice never started\n");
        return 1;
    }
    QElapsedTimer voice_on;
    voice_on.start();
    QTest::qWait(1000);
    print_delay(rig, "a second after the voice opened");
    rig.stop_feed();

    // CPU: the engine's two streams and the preview, the meter timer ticking.
    const double cpu_before = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(int(cpu_span * 1000));
    const double cpu_used = cpu_seconds() - cpu_before;
    std::printf("CPU over %.1f s with engine and preview running: %.2f %% of one core\n",
                double(wall.elapsed()) / 1000.0,
                100.0 * cpu_used / (double(wall.elapsed()) / 1000.0));
    std::printf("peak memory, main window open, engine and preview running: %ld KiB\n",
                peak_memory_kib());

    const qint64 settled_ms = qint64(SETTLED_S * 1000.0);
    if (voice_on.elapsed() < settled_ms) QTest::qWait(int(settled_ms - voice_on.elapsed()));
    rig.start_feed({fed_path});
    QTest::qWait(1000);
    print_delay(rig, "with the voice settled");
    rig.stop_feed();

    held.restart();
    click_run_button(*window);
    std::printf("stop path, click to streams closed: %lld ms\n", held.elapsed());
    window->close();
    return 0;
}
