// The voice across two real clocks for a long stretch: the microphone on the rig's JACK server,
// whose crystal runs `ppm` parts per million off, the output on its PulseAudio server, near the
// machine's clock. A steady tone is fed into the microphone and the PulseAudio sink is recorded
// throughout, by two recorders at once. Prints, over time:
//   breaks    where the tone in L - R stops or jumps (a dropped or repeated stretch, a hole) in
//             both recordings with a clean rig: the sound's own;
//   rig       such breaks that follow a fault of the rig: a break of the fed tone on the JACK
//             server, or a stall of the server's cycle (in synchronous mode it waits for a late
//             client on a busy machine, and its crystal loses that time, which a real one never
//             does);
//   rec_a/b   every break of each recording (one in a recording alone is that recorder's);
//   engine    the engine's own count of breaks (silences, jumps, flagged callbacks, stalls);
//   pitch     the 1-s mean rate at which the voice plays, against the true ratio of the two
//             clocks (the JACK server's and the sink's frames counted against the machine's
//             clock, the server's while it ran), in ppm;
//   delay     how the capture-to-output delay moves from where it stood 30 s in, in ms of real
//             time, read from the tone's phase (a creep shows as a drift; a break as a step).
// Then the 95th percentile and the worst of |pitch| after the first 30 s, and the delay's range.
//
// Usage: two_clocks_bench [minutes, default 5] [ppm, default 300]
// Run it inside tools/sandbox.sh with ZAVLO_SOURCE_DIR set (run_two_clocks.sh does); it starts
// its own rig.
#include <jack/jack.h>
#include <portaudio.h>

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
#include "audio/portaudio_session.h"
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

// Stamps of a clock's frames against the machine's monotonic clock, written by one real-time
// callback into room kept beforehand and read once the run is over: from them, the clock's
// true rate by a least-squares line, so that a late callback or two at either end (a loaded
// machine) moves it by a hair, not by the lateness over the span.
class FrameStamps {
  public:
    explicit FrameStamps(std::size_t room) : seconds_(room), frames_(room) {}
    // A callback at `seconds` that found `frames` frames counted before its own.
    void add(double seconds, unsigned long long frames) noexcept {
        const std::size_t n = count_.load(std::memory_order_relaxed);
        if (n == seconds_.size()) return;
        seconds_[n] = seconds;
        frames_[n] = frames;
        count_.store(n + 1, std::memory_order_release);
    }
    // Frames per second of the machine's clock over the stamps from `from` to `to` (0: none).
    double rate(double from, double to) const {
        const std::size_t n = count_.load(std::memory_order_acquire);
        double st = 0, sf = 0, stt = 0, stf = 0, used = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (seconds_[i] < from || seconds_[i] > to) continue;
            const double t = seconds_[i] - from, f = double(frames_[i] - frames_[0]);
            st += t;
            sf += f;
            stt += t * t;
            stf += t * f;
            ++used;
        }
        const double spread = used * stt - st * st;
        return used > 2 && spread > 0 ? (used * stf - st * sf) / spread : 0.0;
    }

  private:
    std::vector<double> seconds_;
    std::vector<unsigned long long> frames_;
    std::atomic<std::size_t> count_{0};
};

// Room for the stamps of a run of this many minutes at a block of 1024 frames or more.
std::size_t stamp_room(double minutes) {
    return std::size_t(minutes * 60.0 * RATE / 1024.0 * 1.1) + 1024;
}

// A client of the rig's JACK server: counts its frames against the machine's clock (the
// microphone's true rate, whatever the server calls it) and watches the tone fed into the
// microphone, as the program's stream receives it, for breaks of the rig's feeder.
class ServerClock {
  public:
    explicit ServerClock(double minutes) : stamps_(stamp_room(minutes)), breaks_(4096) {}
    bool open() {
        client_ = jack_client_open("zavlo_clock_probe", JackNoStartServer, nullptr);
        if (client_ == nullptr) return false;
        feed_ = jack_port_register(client_, "feed", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &ServerClock::process, this);
        return feed_ != nullptr && jack_activate(client_) == 0 &&
               jack_connect(client_, "loopback:capture_1", jack_port_name(feed_)) == 0;
    }
    ~ServerClock() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    // From now on, breaks in the fed tone count.
    void watch_feed() { watching_.store(true); }
    const FrameStamps& stamps() const { return stamps_; }
    // Frames of server cycles that ran without this client.
    unsigned long long missed_frames() const { return missed_frames_.load(); }
    // When the server stalled (machine's clock, seconds) and for how long (seconds).
    std::vector<std::pair<double, double>> stalls() const {
        return {stalls_.begin(), stalls_.begin() + std::ptrdiff_t(stall_count_.load())};
    }
    // When each break of the fed tone came (machine's clock, seconds).
    std::vector<double> feed_breaks() const {
        return {breaks_.begin(), breaks_.begin() + std::ptrdiff_t(break_count_.load())};
    }

  private:
    // Later than a period by this much is a stall: far beyond a busy machine's wake-up jitter.
    static constexpr double STALL_S = 0.010;

    void add_stall(double now, double late) noexcept {
        stalled_s_ += late;
        const std::size_t k = stall_count_.load(std::memory_order_relaxed);
        if (k == stalls_.size()) return;
        stalls_[k] = {now - late, late};
        stall_count_.store(k + 1, std::memory_order_release);
    }

    static int process(jack_nframes_t frames, void* self) {
        auto* clock = static_cast<ServerClock*>(self);
        const double now = audio::steady_seconds();
        // The server's own frame count, not this client's sum of periods: a cycle the server ran
        // without this client (late on a busy machine) still counts, as it did for the microphone.
        const jack_nframes_t cycle = jack_last_frame_time(clock->client_);
        if (clock->started_) {
            const jack_nframes_t advanced = cycle - clock->last_cycle_;  // wraps as the server's
            if (advanced != frames) clock->missed_frames_.fetch_add(advanced - frames);
            clock->frames_ += advanced;
        }
        // A cycle far later than its period: the server waited for a client it could not do
        // without, and its timed driver never makes that time up. A real crystal does not stop,
        // so the stamps count running time only, and the stall is the rig's, not the voice's.
        const double late = now - clock->last_wakeup_ - double(frames) / RATE;
        if (clock->started_ && late > STALL_S) clock->add_stall(now, late);
        clock->started_ = true;
        clock->last_cycle_ = cycle;
        clock->last_wakeup_ = now;
        clock->stamps_.add(now - clock->stalled_s_, clock->frames_);
        const auto* x = static_cast<const float*>(jack_port_get_buffer(clock->feed_, frames));
        if (x != nullptr) clock->watch(x, frames, now);
        return 0;
    }
    // A clean sine obeys x[n] = 2 cos(w) x[n-1] - x[n-2] to the samples' rounding; a period
    // lost, repeated or silent breaks it. One break per tenth of a second at most.
    void watch(const float* x, jack_nframes_t frames, double now) noexcept {
        const double turn = 2.0 * std::cos(2.0 * std::numbers::pi * TONE_HZ / RATE);
        for (jack_nframes_t n = 0; n < frames; ++n) {
            const double residual = x[n] - (turn * last_) + before_;
            before_ = last_;
            last_ = x[n];
            ++since_break_;
            if (std::abs(residual) < 0.01 * TONE_AMPLITUDE || since_break_ < RATE / 10) continue;
            since_break_ = 0;
            const std::size_t k = break_count_.load(std::memory_order_relaxed);
            if (watching_.load(std::memory_order_relaxed) && k < breaks_.size()) {
                breaks_[k] = now + double(n) / RATE;
                break_count_.store(k + 1, std::memory_order_release);
            }
        }
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* feed_ = nullptr;
    FrameStamps stamps_;
    unsigned long long frames_ = 0;
    bool started_ = false;
    jack_nframes_t last_cycle_ = 0;
    double last_wakeup_ = 0.0, stalled_s_ = 0.0;
    std::vector<std::pair<double, double>> stalls_ = std::vector<std::pair<double, double>>(4096);
    std::atomic<std::size_t> stall_count_{0};
    std::atomic<unsigned long long> missed_frames_{0};
    double last_ = 0.0, before_ = 0.0;
    long since_break_ = 0;
    std::atomic<bool> watching_{false};
    std::vector<double> breaks_;
    std::atomic<std::size_t> break_count_{0};
};

// Reads the PulseAudio sink's monitor in a stream of its own and counts its frames against the
// machine's clock: the output's true rate. The rig's null sink does not run at its nominal rate on
// the machine's clock (at 44100 Hz it runs about 40 ppm fast, measured so; the server's own
// reckoning was not traced), so the clocks' true ratio is the microphone's rate over the sink's,
// not over 44100.
class SinkClock {
  public:
    explicit SinkClock(double minutes) : stamps_(stamp_room(minutes)) {}
    bool open() {
        const auto device = AudioRig::device_index("zavlo_pulse_mic");
        if (!session_.ok() || !device) return false;
        PaStreamParameters input{};
        input.device = *device;
        input.channelCount = 2;
        input.sampleFormat = paFloat32;
        input.suggestedLatency = Pa_GetDeviceInfo(*device)->defaultLowInputLatency;
        return Pa_OpenStream(&stream_, &input, nullptr, RATE, 1024, paNoFlag, &SinkClock::process,
                             this) == paNoError &&
               Pa_StartStream(stream_) == paNoError;
    }
    ~SinkClock() {
        if (stream_ != nullptr) Pa_CloseStream(stream_);
    }
    const FrameStamps& stamps() const { return stamps_; }

  private:
    static int process(const void*, void*, unsigned long frames,
                       const PaStreamCallbackTimeInfo* times, PaStreamCallbackFlags, void* self) {
        auto* clock = static_cast<SinkClock*>(self);
        // When the block's first frame was captured, by the stream's own time (its wake-up on a
        // busy machine may come milliseconds late; the device's time does not).
        const double captured_ago = times->currentTime - times->inputBufferAdcTime;
        clock->stamps_.add(audio::steady_seconds() - captured_ago, clock->frames_);
        clock->frames_ += frames;
        return paContinue;
    }
    audio::PortAudioSession session_;
    PaStream* stream_ = nullptr;
    FrameStamps stamps_;
    unsigned long long frames_ = 0;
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

// Where a recording of the sink breaks: the first frame of each break.
std::vector<std::size_t> recording_breaks(const QString& path, double heard_hz) {
    WavSeconds wav(path);
    std::vector<float> voice, previous;
    std::vector<std::size_t> found;
    for (std::size_t first = 0; wav.next(voice); first += RATE) {
        // Over this second and the end of the last, so that none falls between the two.
        const std::size_t kept = std::min<std::size_t>(512, previous.size());
        std::vector<float> span(previous.end() - std::ptrdiff_t(kept), previous.end());
        span.insert(span.end(), voice.begin(), voice.end());
        for (const std::size_t at : voice_breaks(span, RATE, heard_hz, TONE_AMPLITUDE))
            if (found.empty() || first + at - kept > found.back() + RATE / 10)
                found.push_back(first + at - kept);
        previous = voice;
    }
    return found;
}

// Whether some time in `times` lies within [at - before, at + after].
bool near(const std::vector<double>& times, double at, double before, double after) {
    return std::any_of(times.begin(), times.end(),
                       [&](double t) { return t >= at - before && t <= at + after; });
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
    ServerClock server_clock(minutes + 2.0);
    if (!server_clock.open()) {
        std::fprintf(stderr, "cannot open a JACK client on the rig\n");
        return 1;
    }
    SinkClock sink_clock(minutes + 2.0);
    if (!sink_clock.open()) {
        std::fprintf(stderr, "cannot read the PulseAudio sink's monitor\n");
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

    // Two recorders of the sink at once: a break in the sound is in both, a break of one
    // recorder (starved on a busy machine) in that one alone.
    const QString paths[2] = {rig.file(QStringLiteral("sink.wav")),
                              rig.file(QStringLiteral("sink_b.wav"))};
    QProcess recorders[2];
    double started_at[2] = {};
    for (int r = 0; r < 2; ++r) {
        recorders[r].setProcessChannelMode(QProcess::ForwardedChannels);
        started_at[r] = audio::steady_seconds();
        recorders[r].start(QStringLiteral("bash"),
                           {AudioRig::script_path(), QStringLiteral("pulse-record"), rig.dir(),
                            paths[r], QString::number(seconds)});
    }
    const double marked = audio::steady_seconds();
    server_clock.watch_feed();
    // The engine's own counts, once a second: breaks it saw in its streams and its voice.
    std::vector<std::pair<double, audio::VoiceHealthCounts>> engine_counts;
    const auto recording = [&] {
        return recorders[0].state() != QProcess::NotRunning ||
               recorders[1].state() != QProcess::NotRunning;
    };
    while (recording() && audio::steady_seconds() < marked + seconds + 120.0) {
        engine_counts.emplace_back(audio::steady_seconds(), window->engine().health.counts());
        QTest::qWait(1000);
    }
    const double ended = audio::steady_seconds();
    for (QProcess& recorder : recorders) {
        if (recorder.state() != QProcess::NotRunning || recorder.exitCode() != 0) {
            std::fprintf(stderr, "a recorder of the PulseAudio sink failed\n");
            return 1;
        }
    }
    const audio::VoiceHealthCounts counted = window->engine().health.counts();
    click_run_button(*window);
    rig.stop_feed();

    // The tone as the microphone's clock gave it, against the sink's clock, on which it is
    // recorded.
    const double mic_rate = server_clock.stamps().rate(marked, ended);
    const double sink_rate = sink_clock.stamps().rate(marked, ended);
    const double true_ratio = mic_rate / sink_rate;
    const double heard_hz = TONE_HZ * true_ratio;
    std::printf("microphone's clock: %.3f frames/s (%+.1f ppm; asked %+.0f)\n", mic_rate,
                (mic_rate / RATE - 1.0) * 1e6, ppm);
    std::printf("sink's clock: %.3f frames/s (%+.1f ppm); true ratio %+.1f ppm\n", sink_rate,
                (sink_rate / RATE - 1.0) * 1e6, (true_ratio - 1.0) * 1e6);
    const double half = (marked + ended) / 2.0;
    std::printf("by halves: microphone %+.1f / %+.1f ppm, sink %+.1f / %+.1f ppm\n",
                (server_clock.stamps().rate(marked, half) / RATE - 1.0) * 1e6,
                (server_clock.stamps().rate(half, ended) / RATE - 1.0) * 1e6,
                (sink_clock.stamps().rate(marked, half) / RATE - 1.0) * 1e6,
                (sink_clock.stamps().rate(half, ended) / RATE - 1.0) * 1e6);
    std::printf("server cycles run without the probe: %llu frames\n", server_clock.missed_frames());

    // Breaks, told apart: in both recordings (the sound itself broke) or in one alone (that
    // recorder broke); of the former, those that follow a break of the fed tone (the rig's
    // feeder broke) and the program's own.
    const std::vector<std::size_t> found[2] = {recording_breaks(paths[0], heard_hz),
                                               recording_breaks(paths[1], heard_hz)};
    std::vector<double> break_times[2];
    for (int r = 0; r < 2; ++r)
        for (const std::size_t at : found[r])
            break_times[r].push_back(started_at[r] + double(at) / sink_rate);
    // Only those while the sink was recorded: the feed's own end comes after.
    std::vector<double> fed = server_clock.feed_breaks();
    std::erase_if(fed, [&](double t) { return t > ended; });
    // The rig's own faults: a break of the fed tone, or a stall of the JACK server's cycle.
    std::vector<double> of_rig_times = fed;
    double stalled_s = 0.0, longest_stall_s = 0.0;
    std::size_t stall_count = 0;
    for (const auto& [at, length] : server_clock.stalls()) {
        if (at < marked || at > ended) continue;
        of_rig_times.push_back(at);
        stalled_s += length;
        longest_stall_s = std::max(longest_stall_s, length);
        ++stall_count;
    }
    // The recorders start a moment apart and the voice lags the feed by its delay.
    constexpr double MATCH_S = 0.5, DELAY_S = 1.0;
    std::vector<double> in_sound, of_rig;
    int only_in[2] = {0, 0};
    for (int r = 0; r < 2; ++r)
        for (const double t : break_times[r]) {
            if (!near(break_times[1 - r], t, MATCH_S, MATCH_S))
                ++only_in[r];
            else if (r == 0 && near(of_rig_times, t, DELAY_S, MATCH_S))
                of_rig.push_back(t);
            else if (r == 0)
                in_sound.push_back(t);
        }
    const auto engine_breaks_by = [&](double t) {
        std::uint64_t n = 0;
        for (const auto& [at, counts] : engine_counts)
            if (at <= t) n = counts.breaks();
        return n;
    };

    std::printf("%8s %7s %7s %7s %7s %7s %11s %10s\n", "time_s", "breaks", "rig", "rec_a", "rec_b",
                "engine", "pitch_ppm", "delay_ms");
    WavSeconds wav(paths[0]);
    std::vector<float> voice;
    std::vector<double> settled_pitch;
    std::optional<double> last_phase, reference_delay;
    double unwrapped = 0.0, low_delay = 1e9, high_delay = -1e9;
    long long first = 0;
    const auto until = [&](const std::vector<double>& times, double t) {
        return int(std::count_if(times.begin(), times.end(), [&](double x) { return x < t; }));
    };
    for (int second = 0; wav.next(voice); ++second, first += RATE) {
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
        // In real time: a recorded second is RATE frames of the sink's clock.
        const double delay_ms =
            -unwrapped / (2.0 * std::numbers::pi * heard_hz) * 1e3 * (RATE / sink_rate);
        if (second >= int(SETTLING_S)) {
            if (!reference_delay) reference_delay = delay_ms;
            settled_pitch.push_back(std::abs(pitch_ppm));
            low_delay = std::min(low_delay, delay_ms - *reference_delay);
            high_delay = std::max(high_delay, delay_ms - *reference_delay);
        }
        if (second % PRINT_EVERY_S == 0) {
            const double t = started_at[0] + double(first + RATE) / sink_rate;
            std::printf("%8d %7d %7d %7d %7d %7llu %11.1f %10.3f\n", second, until(in_sound, t),
                        until(of_rig, t), until(break_times[0], t), until(break_times[1], t),
                        static_cast<unsigned long long>(engine_breaks_by(t)), pitch_ppm,
                        reference_delay ? delay_ms - *reference_delay : 0.0);
        }
    }
    std::printf(
        "breaks over %.0f s: %zu in the sound with a clean rig, %zu after a fault of the rig "
        "(%zu breaks of the fed tone, %zu stalls of the JACK server: %.0f ms in all, longest "
        "%.0f ms); %d / %d in one recorder alone\n",
        seconds, in_sound.size(), of_rig.size(), fed.size(), stall_count, stalled_s * 1e3,
        longest_stall_s * 1e3, only_in[0], only_in[1]);
    std::printf(
        "engine's own counts: %llu breaks (%llu silences, %llu jumps, %llu/%llu input under/over, "
        "%llu/%llu output under/over, %llu/%llu input/output stalls, %llu outages)\n",
        static_cast<unsigned long long>(counted.breaks()),
        static_cast<unsigned long long>(counted.silences),
        static_cast<unsigned long long>(counted.jumps),
        static_cast<unsigned long long>(counted.input_underflows),
        static_cast<unsigned long long>(counted.input_overflows),
        static_cast<unsigned long long>(counted.output_underflows),
        static_cast<unsigned long long>(counted.output_overflows),
        static_cast<unsigned long long>(counted.input_stalls),
        static_cast<unsigned long long>(counted.output_stalls),
        static_cast<unsigned long long>(counted.outages));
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
