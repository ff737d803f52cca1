// The voice across two real clocks for a long stretch: the microphone on the rig's JACK server,
// whose crystal runs `ppm` parts per million off, the output on its PulseAudio server, on the
// machine's clock. A steady tone is fed into the microphone and the PulseAudio sink is recorded
// throughout. Prints, over time:
//   breaks    where the tone in L - R stops or jumps (a dropped or repeated stretch, a hole);
//   pitch     the 1-s mean rate at which the voice plays, against the true ratio of the two
//             clocks (the JACK server's frames counted against the machine's clock), in ppm;
//   delay     how the capture-to-output delay moves from where it stood 30 s in, in ms, read
//             from the tone's phase (a creep shows as a drift; a break as a step).
// Then the 95th percentile and the worst of |pitch| after the first 30 s, and the delay's range.
//
// Usage: two_clocks_bench [minutes, default 5] [ppm, default 300]
// Run it inside tools/sandbox.sh with ZAVLO_SOURCE_DIR set (run_two_clocks.sh does); it starts
// its own rig.
#include <jack/jack.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <vector>

#include "audio/audio_engine.h"
#include "audio_rig.h"
#include "engine_signal_analysis.h"
#include "engine_window_driver.h"
#include "two_clock_rig.h"
#include "ui/window_parts.h"

using namespace zavlo;
using namespace zavlo::test;
using namespace zavlo::test::two_clocks;

namespace {

constexpr double SETTLING_S = 30.0;
constexpr int PRINT_EVERY_S = 10;

// Counts the JACK server's frames against the machine's monotonic clock, on a client of its own:
// the microphone's true rate, whatever the server calls it.
class ServerClock {
  public:
    bool open() {
        client_ = jack_client_open("zavlo_clock_probe", JackNoStartServer, nullptr);
        if (client_ == nullptr) return false;
        jack_set_process_callback(client_, &ServerClock::process, this);
        return jack_activate(client_) == 0;
    }
    ~ServerClock() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    // Frames per second of the machine's clock between `mark()` and now.
    void mark() {
        first_frames_ = frames_.load();
        first_seconds_ = stamp_.load();
    }
    double rate() const {
        return double(frames_.load() - first_frames_) / (stamp_.load() - first_seconds_);
    }

  private:
    static int process(jack_nframes_t frames, void* self) {
        auto* clock = static_cast<ServerClock*>(self);
        // Both after the period: the frames counted so far and when the last of them came.
        clock->frames_.fetch_add(frames);
        clock->stamp_.store(audio::steady_seconds());
        return 0;
    }
    jack_client_t* client_ = nullptr;
    std::atomic<unsigned long long> frames_{0};
    std::atomic<double> stamp_{0.0};
    unsigned long long first_frames_ = 0;
    double first_seconds_ = 0.0;
};

// Reads a 2-channel 32-bit float WAV a second at a time, without holding it all.
class WavSeconds {
  public:
    explicit WavSeconds(const QString& path) : file_(path) {
        if (!file_.open(QIODevice::ReadOnly)) return;
        const QByteArray head = file_.read(4096);
        const qsizetype data = head.indexOf("data");
        if (data < 0) return;
        file_.seek(data + 8);
        ok_ = true;
    }
    bool next(std::vector<float>& voice) {
        if (!ok_) return false;
        std::vector<float> frames(2 * RATE);
        const qint64 wanted = qint64(frames.size() * sizeof(float));
        if (file_.read(reinterpret_cast<char*>(frames.data()), wanted) != wanted) return false;
        std::vector<float> left(RATE), right(RATE);
        for (int n = 0; n < RATE; ++n) {
            left[n] = frames[2 * n];
            right[n] = frames[2 * n + 1];
        }
        voice = voice_of(left, right);
        return true;
    }

  private:
    QFile file_;
    bool ok_ = false;
};

// The phase of the tone at `hz` in `x`, against a sine that started at frame `first`.
double tone_phase(const std::vector<float>& x, double hz, long long first) {
    double s = 0.0, c = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double arg = 2.0 * std::numbers::pi * hz * double(first + (long long)n) / RATE;
        s += x[n] * std::sin(arg);
        c += x[n] * std::cos(arg);
    }
    return std::atan2(c, s);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 5.0;
    const double ppm = argc > 2 ? std::atof(argv[2]) : 300.0;
    const double seconds = minutes * 60.0;

    AudioRig rig({.rate = RATE, .clock_ppm = ppm});
    if (!rig.ok() || !rig.pulse(true)) {
        std::fprintf(stderr, "rig: %s\n", qPrintable(rig.error()));
        return 1;
    }
    ServerClock server_clock;
    if (!server_clock.open()) {
        std::fprintf(stderr, "cannot open a JACK client on the rig\n");
        return 1;
    }
    auto window = open_main_window();
    if (!choose_device(zavlo::input_list(*window), MIC) ||
        !choose_device(zavlo::output_list(*window), SPEAKER)) {
        std::fprintf(stderr, "the rig's devices are not listed\n");
        return 1;
    }
    rig.start_feed({QStringLiteral("-n"), QStringLiteral("synth"), QString::number(seconds + 120.0),
                    QStringLiteral("sine"), QString::number(TONE_HZ), QStringLiteral("vol"),
                    QString::number(TONE_AMPLITUDE)});
    click_run_button(*window);
    if (!window->streams().engine_on() ||
        !QTest::qWaitFor([&] { return window->engine().voice_on.load(); }, 30000)) {
        std::fprintf(stderr, "the engine did not start its voice\n");
        return 1;
    }

    const QString path = rig.file(QStringLiteral("sink.wav"));
    QProcess recorder;
    recorder.setProcessChannelMode(QProcess::ForwardedChannels);
    recorder.start(QStringLiteral("bash"), {AudioRig::script_path(), QStringLiteral("pulse-record"),
                                            rig.dir(), path, QString::number(seconds)});
    server_clock.mark();
    if (!QTest::qWaitFor([&] { return recorder.state() == QProcess::NotRunning; },
                         int(seconds * 1000) + 120000) ||
        recorder.exitCode() != 0) {
        std::fprintf(stderr, "the recorder of the PulseAudio sink failed\n");
        return 1;
    }
    const double mic_rate = server_clock.rate();
    click_run_button(*window);
    rig.stop_feed();

    // The tone as the microphone's clock gave it, in real time.
    const double true_ratio = mic_rate / RATE;
    const double heard_hz = TONE_HZ * true_ratio;
    std::printf("microphone's clock: %.2f frames/s (%+.1f ppm; asked %+.0f)\n", mic_rate,
                (true_ratio - 1.0) * 1e6, ppm);
    std::printf("%8s %7s %11s %10s\n", "time_s", "breaks", "pitch_ppm", "delay_ms");

    WavSeconds wav(path);
    std::vector<float> voice, previous;
    std::vector<double> settled_pitch;
    std::optional<double> last_phase, reference_delay;
    double unwrapped = 0.0, low_delay = 1e9, high_delay = -1e9;
    int breaks = 0;
    long long first = 0;
    for (int second = 0; wav.next(voice); ++second, first += RATE) {
        // Breaks over this second and the end of the last, so that none falls between the two.
        std::vector<float> span(previous.end() - std::min<std::ptrdiff_t>(512, previous.size()),
                                previous.end());
        span.insert(span.end(), voice.begin(), voice.end());
        breaks += int(voice_breaks(span, RATE, heard_hz, TONE_AMPLITUDE).size());
        previous = voice;

        const double phase = tone_phase(voice, heard_hz, first);
        double pitch_ppm = 0.0;
        if (last_phase) {
            double step = phase - *last_phase;
            step -= 2.0 * std::numbers::pi * std::round(step / (2.0 * std::numbers::pi));
            unwrapped += step;
            // A phase ahead of the true tone's: the voice played faster than the clocks' ratio.
            pitch_ppm = step / (2.0 * std::numbers::pi * heard_hz) * 1e6;
        }
        last_phase = phase;
        const double delay_ms = -unwrapped / (2.0 * std::numbers::pi * heard_hz) * 1e3;
        if (second >= int(SETTLING_S)) {
            if (!reference_delay) reference_delay = delay_ms;
            settled_pitch.push_back(std::abs(pitch_ppm));
            low_delay = std::min(low_delay, delay_ms - *reference_delay);
            high_delay = std::max(high_delay, delay_ms - *reference_delay);
        }
        if (second % PRINT_EVERY_S == 0)
            std::printf("%8d %7d %11.1f %10.3f\n", second, breaks, pitch_ppm,
                        reference_delay ? delay_ms - *reference_delay : 0.0);
    }
    std::printf("breaks: %d over %.0f s\n", breaks, seconds);
    std::printf(
        "1-s pitch against the true ratio after %.0f s: 95th percentile %.1f ppm, "
        "worst %.1f ppm (%zu seconds)\n",
        SETTLING_S, percentile(settled_pitch, 0.95),
        settled_pitch.empty() ? 0.0 : *std::max_element(settled_pitch.begin(), settled_pitch.end()),
        settled_pitch.size());
    std::printf("delay from where it stood at %.0f s: %.3f to %.3f ms\n", SETTLING_S, low_delay,
                high_delay);
    return 0;
}
