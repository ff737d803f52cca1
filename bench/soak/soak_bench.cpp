// The real main window on the virtual audio rig for a long stretch, with a fault every period in
// turn, the output recorded throughout:
//   0  the server killed and started again        (every device gone, then back)
//   1  the microphone unplugged and plugged back  (the server restarted without it; back 5 s later)
//   2  the server stopped for 0.8 s and continued (a stall, not a loss)
//   3  both cores busy for 20 s
// A continuous sine is fed into the microphone; the voice is recovered from the recorded L - R,
// whatever the engine does inside, and the microphone's port is recorded beside it, so that a
// break the rig's feeder made (starved on a loaded machine) is not counted as the program's.
// Reports breaks in the voice outside the faults (and inside
// each kind of fault), every outage and how long it took to heal, and memory, open files,
// threads and JACK clients at the start and the end. Beside the recordings it prints what the
// engine counted itself (audio::VoiceHealth) outside the faults and within each, and whether
// every lost device counted as an outage and every stall as a break. Exits non-zero when an outage
// did not heal, a stall changed the status, the voice broke outside the faults (in the recordings
// or in the engine's counts; unless only reported), or resources grew beyond generous bounds.
//
// Usage: soak_bench [minutes, default 30] [seconds between faults, default 60] [--breaks-reported]
// (--breaks-reported: breaks are printed but do not make the run fail)
// Run it inside tools/sandbox.sh with ZAVLO_SOURCE_DIR set; it starts its own rig. With
// ZAVLO_SOAK_KEEP set to a folder, every recording that holds a break of the program's is kept
// there.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/stream_life.h"
#include "audio_rig.h"
#include "engine_signal_analysis.h"
#include "engine_window_driver.h"
#include "float_wav.h"
#include "recording_prompter.h"
#include "ui/stream_captions.h"
#include "ui/voice_health_line.h"
#include "ui/window_parts.h"

using namespace zavlo;
using namespace zavlo::test;

namespace {

constexpr int RATE = 48000;
constexpr double TONE_HZ = 997.0;  // a dropped 1024-frame block moves its phase visibly
constexpr double TONE_AMPLITUDE = 0.25;
constexpr double CHUNK_SECONDS = 6.0;
constexpr double FIRST_FAULT_S = 10.0;  // quiet stretch before the first fault
constexpr double UNPLUGGED_S = 5.0;
constexpr double KILLED_S = 3.0;
constexpr double STALL_S = 0.8;
constexpr double BUSY_S = 20.0;
// Recorded frames are placed on the wall clock to within the recorder's start-up: a fault's
// window is widened by this much on either side.
constexpr double PLACEMENT_SLACK_S = 1.0;
// After a fault the program settles (a queue that filled during a stall gives its surplus back
// about two seconds later): this much after a fault's end still belongs to it.
constexpr double AFTERMATH_S = 3.0;
// The feeder's and the first recorder's clients joining the server: not counted.
constexpr double WARM_UP_S = 3.0;
const QString RUNNING_STATUS = zavlo::running_status(48000);

const char* const FAULT_NAMES[4] = {"server killed and restarted", "microphone unplugged and back",
                                    "server stopped 0.8 s", "both cores busy 20 s"};

struct Resources {
    double rss_mb = 0;
    int open_files = 0;
    int threads = 0;
    int jack_clients = 0;
};

int status_field(const char* name) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(int(qstrlen(name))).trimmed().split(' ')[0].toInt();
    }
    return -1;
}

Resources resources_now() {
    Resources now;
    now.rss_mb = status_field("VmRSS:") / 1024.0;
    now.threads = status_field("Threads:");
    now.open_files = int(QDir(QStringLiteral("/proc/self/fd"))
                             .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                             .size());
    // Clients holding ports on the rig's server, the server's own two (system, loopback) included.
    QProcess lsp;
    lsp.start(QStringLiteral("jack_lsp"), {});
    lsp.waitForFinished(30000);
    std::set<QString> clients;
    for (const QString& port : QString::fromUtf8(lsp.readAllStandardOutput()).split('\n')) {
        if (!port.isEmpty()) clients.insert(port.section(QLatin1Char(':'), 0, 0));
    }
    now.jack_clients = int(clients.size());
    return now;
}

// The voice follows the microphone by a few blocks: a break of the fed signal just before a break
// of the voice is the rig feeder's, not the program's.
// The voice follows the fed signal by a few blocks: a break of the fed signal up to this long
// before one of the voice is taken for its cause.
constexpr std::size_t CAUSE_WITHIN_FRAMES = RATE * 3 / 10;

bool fed_broke_before(const std::vector<std::size_t>& fed_breaks, std::size_t voice_break) {
    return std::any_of(fed_breaks.begin(), fed_breaks.end(), [&](std::size_t f) {
        return f <= voice_break + RATE / 20 && voice_break <= f + CAUSE_WITHIN_FRAMES;
    });
}

// What the engine counted between two readings.
audio::VoiceHealthCounts counted_since(const audio::VoiceHealthCounts& now,
                                       const audio::VoiceHealthCounts& before) {
    return {
        .silences = now.silences - before.silences,
        .silent_blocks = now.silent_blocks - before.silent_blocks,
        .jumps = now.jumps - before.jumps,
        .dropped_blocks = now.dropped_blocks - before.dropped_blocks,
        .input_underflows = now.input_underflows - before.input_underflows,
        .input_overflows = now.input_overflows - before.input_overflows,
        .output_underflows = now.output_underflows - before.output_underflows,
        .output_overflows = now.output_overflows - before.output_overflows,
        .input_stalls = now.input_stalls - before.input_stalls,
        .output_stalls = now.output_stalls - before.output_stalls,
        .outages = now.outages - before.outages,
    };
}

// One line of counts: the tooltip's kinds, joined.
QString one_line(const audio::VoiceHealthCounts& counts) {
    return zavlo::voice_health_tooltip(counts).replace(QLatin1Char('\n'), QStringLiteral("; "));
}

struct Fault {
    int kind = 0;
    double begin_s = 0;      // on the soak's clock
    double end_s = -1;       // when the voice may be back (healed, or the fault over)
    double returned_s = -1;  // kill/unplug: when the device was back
    double told_s = -1;      // when the status first named a missing device
    double healed_s = -1;    // when the status said it runs again
    bool status_changed = false;
    // The engine's counts as the fault began and once it had settled (its aftermath over).
    audio::VoiceHealthCounts counted_at_begin{};
    audio::VoiceHealthCounts counted_settled{};
    bool settled = false;
};

struct Chunk {
    std::unique_ptr<QProcess> process;
    QString path;
    double started_s = 0;
};

class Soak : public QObject {
  public:
    Soak(AudioRig& rig, MainWindow& window, double minutes, double period_s)
        : rig_(rig), window_(window), total_s_(minutes * 60.0), period_s_(period_s) {
        clock_.start();
        connect(&tick_, &QTimer::timeout, this, &Soak::step);
        tick_.start(20);
    }

    bool finished() const { return done_; }
    std::vector<Fault> faults;
    std::vector<double> breaks_outside_s;  // the program's own
    std::vector<double> breaks_of_feed_s;  // where the fed signal itself broke just before
    // At the very start of a chunk, where the fed signal just before lies outside the recording.
    std::vector<double> breaks_unattributed_s;
    int fed_breaks_outside = 0;
    std::vector<int> breaks_inside{0, 0, 0, 0};
    double analysed_s = 0;
    int chunks_failed = 0;
    Resources at_end;
    audio::VoiceHealthCounts counted_at_end;
    // What the engine counted outside the faults and their aftermaths.
    audio::VoiceHealthCounts counted_outside() const {
        audio::VoiceHealthCounts outside = counted_at_end;
        for (const Fault& fault : faults) {
            const auto& until = fault.settled ? fault.counted_settled : counted_at_end;
            outside = counted_since(outside, counted_since(until, fault.counted_at_begin));
        }
        return outside;
    }

  private:
    double now() const { return double(clock_.nsecsElapsed()) / 1e9; }
    audio::VoiceHealthCounts counted() const { return window_.engine().health.counts(); }

    // Each break the engine counts, when it counts it, to set beside the recordings' breaks.
    void tell_new_counts(double t) {
        const audio::VoiceHealthCounts now = counted();
        if (now.breaks() != last_counted_.breaks()) {
            std::printf("[%7.1f s] the engine counted: %s\n", t,
                        qPrintable(one_line(counted_since(now, last_counted_))));
            std::fflush(stdout);
        }
        last_counted_ = now;
    }

    // A fault's share of the counts ends once its aftermath is over.
    void settle_counts(double t) {
        if (faults.empty()) return;
        Fault& fault = faults.back();
        if (fault.settled || fault.end_s < 0 || t < fault.end_s + AFTERMATH_S) return;
        fault.counted_settled = counted();
        fault.settled = true;
        std::printf(
            "[%7.1f s] counted during '%s': %s\n", t, FAULT_NAMES[fault.kind],
            qPrintable(one_line(counted_since(fault.counted_settled, fault.counted_at_begin))));
        std::fflush(stdout);
    }

    QProcess* script(const QStringList& arguments) {
        auto* process = new QProcess(this);
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->start(QStringLiteral("bash"), QStringList{AudioRig::script_path()} + arguments);
        return process;
    }

    // The feed into the microphone. A server that dies leaves it hanging, so it is killed at
    // once (never waited for on this thread, which is the window's) and started anew.
    void start_feed() {
        stop_feed();
        feed_ = std::make_unique<QProcess>();
        feed_->start(
            QStringLiteral("bash"),
            {AudioRig::script_path(), QStringLiteral("feed"), rig_.dir(), QStringLiteral("-n"),
             QStringLiteral("synth"), QStringLiteral("100000"), QStringLiteral("sine"),
             QString::number(TONE_HZ), QStringLiteral("vol"), QString::number(TONE_AMPLITUDE)});
    }

  public:
    void stop_feed() {
        if (!feed_) return;
        feed_->kill();
        feed_->waitForFinished(5000);
        feed_.reset();
    }

  private:
    bool server_up() const { return server_up_; }

    void step() {
        const double t = now();
        if (!started_) {
            started_ = true;
            start_feed();
        }
        watch_status(t);
        keep_recording(t);
        tell_new_counts(t);
        settle_counts(t);
        run_faults(t);
        if (t > total_s_ && !fault_open() && !chunk_ && (faults.empty() || faults.back().settled)) {
            tick_.stop();
            stop_feed();  // as at the start: no feeder on the server
            counted_at_end = counted();
            at_end = resources_now();
            done_ = true;
        }
    }

    bool fault_open() const { return !faults.empty() && faults.back().end_s < 0; }

    void watch_status(double t) {
        if (faults.empty()) return;
        Fault& fault = faults.back();
        const QString status = zavlo::status_label(window_)->text();
        if (status != RUNNING_STATUS) fault.status_changed = true;
        if (fault.told_s < 0 && status.startsWith(QStringLiteral("⚠️"))) fault.told_s = t;
        if (fault.kind <= 1 && fault.returned_s >= 0 && fault.healed_s < 0 && fault.told_s >= 0 &&
            status == RUNNING_STATUS) {
            fault.healed_s = t;
            fault.end_s = t;
            report_ended_fault();
        }
    }

    // Each fault is reported as it ends, so that a run cut short still leaves its figures.
    void report_ended_fault() {
        const Fault& fault = faults.back();
        if (fault.kind <= 1) {
            std::printf(
                "[%7.1f s] %s: told after %.0f ms, healed %.0f ms after the device "
                "returned\n",
                fault.end_s, FAULT_NAMES[fault.kind], 1000 * (fault.told_s - fault.begin_s),
                1000 * (fault.healed_s - fault.returned_s));
        } else {
            std::printf("[%7.1f s] %s: status %s\n", fault.end_s, FAULT_NAMES[fault.kind],
                        fault.status_changed ? "CHANGED" : "unchanged");
        }
        std::fflush(stdout);
    }

    void run_faults(double t) {
        const bool was_open = fault_open();
        const double due = FIRST_FAULT_S + double(faults.size()) * period_s_;
        if (!fault_open() && due < total_s_ && t >= due) begin_fault(t);
        if (!fault_open()) return;
        Fault& fault = faults.back();
        const double age = t - fault.begin_s;
        switch (fault.kind) {
            case 0:
                if (stage_ == 1 && age >= KILLED_S) {
                    stage_ = 2;
                    auto* restart = script({QStringLiteral("restart"), rig_.dir()});
                    connect(restart, &QProcess::finished, this, [this] { device_back(); });
                }
                break;
            case 1:
                if (stage_ == 1 && age >= UNPLUGGED_S) {
                    stage_ = 2;
                    auto* plug =
                        script({QStringLiteral("plug"), rig_.dir(), QStringLiteral("zavlo_mic")});
                    connect(plug, &QProcess::finished, this,
                            [this] { faults.back().returned_s = now(); });
                }
                break;
            case 2:
                if (stage_ == 2) fault.end_s = t;  // the stall script has ended
                break;
            case 3:
                if (age >= BUSY_S) {
                    for (auto& busy : busy_) busy->kill();
                    for (auto& busy : busy_) busy->waitForFinished(5000);
                    busy_.clear();
                    fault.end_s = t;
                }
                break;
        }
        if (was_open && !fault_open()) report_ended_fault();
    }

    void begin_fault(double t) {
        Fault fault;
        fault.kind = int(faults.size() % 4);
        fault.begin_s = t;
        fault.counted_at_begin = counted();
        faults.push_back(fault);
        stage_ = 1;
        switch (fault.kind) {
            case 0:
                server_up_ = false;
                cut_recording();
                stop_feed();
                script({QStringLiteral("stop"), rig_.dir()});
                break;
            case 1: {
                // Pulled out: the server restarts (every stream of the rig ends, as a USB audio
                // device's would) with the microphone no longer configured.
                server_up_ = false;
                cut_recording();
                stop_feed();
                rig_.unplug(QStringLiteral("zavlo_mic"));
                auto* restart = script({QStringLiteral("restart"), rig_.dir()});
                connect(restart, &QProcess::finished, this, [this] {
                    server_up_ = true;
                    start_feed();
                });
                break;
            }
            case 2: {
                auto* stall =
                    script({QStringLiteral("stall"), rig_.dir(), QString::number(STALL_S)});
                connect(stall, &QProcess::finished, this, [this] { stage_ = 2; });
                break;
            }
            case 3:
                for (int core = 0; core < 2; ++core) {
                    auto busy = std::make_unique<QProcess>();
                    busy->start(QStringLiteral("bash"),
                                {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
                    busy_.push_back(std::move(busy));
                }
                break;
        }
    }

    void device_back() {
        server_up_ = true;
        faults.back().returned_s = now();
        start_feed();
    }

    // A server that dies leaves its recorder hanging: the recording is cut there.
    void cut_recording() {
        if (!chunk_) return;
        chunk_->process->kill();
        chunk_->process->waitForFinished(5000);
    }

    void keep_recording(double t) {
        if (chunk_ && t - chunk_->started_s > CHUNK_SECONDS + 20.0) cut_recording();
        if (chunk_ && chunk_->process->state() == QProcess::NotRunning) {
            const bool ok = chunk_->process->exitStatus() == QProcess::NormalExit &&
                            chunk_->process->exitCode() == 0;
            if (ok) {
                if (analyse(*chunk_)) keep_for_a_closer_look(*chunk_);
            } else {
                ++chunks_failed;  // the server went away under it
            }
            QFile::remove(chunk_->path);
            chunk_.reset();
        }
        if (chunk_ || !server_up() || t > total_s_) return;
        chunk_ = std::make_unique<Chunk>();
        chunk_->path = rig_.file(QStringLiteral("soak_chunk.wav"));
        chunk_->process = std::make_unique<QProcess>();
        chunk_->started_s = t;
        // The microphone's port and both speaker ports on one time line, so that a break in
        // the fed signal itself (the rig's feeder starved) is told from one of the program's.
        rig_.start_recording_mic_and_speaker(*chunk_->process, chunk_->path, CHUNK_SECONDS);
    }

    // A recording that holds a break of the program's is copied to ZAVLO_SOAK_KEEP (a folder),
    // when set, named after the second of the soak at which it began.
    static void keep_for_a_closer_look(const Chunk& chunk) {
        const QString folder = qEnvironmentVariable("ZAVLO_SOAK_KEEP");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QFile::copy(chunk.path,
                    QDir(folder).filePath(
                        QStringLiteral("chunk_at_%1_s.wav").arg(chunk.started_s, 0, 'f', 1)));
    }

    // True when the chunk holds a break of the program's.
    bool analyse(const Chunk& chunk) {
        const auto recorded = read_float_wav(chunk.path);
        if (!recorded) {
            ++chunks_failed;
            return false;
        }
        const std::size_t own_breaks_before = breaks_outside_s.size();
        const auto fed = recorded->channel(0);
        const auto voice = voice_of(recorded->channel(1), recorded->channel(2));
        // Faults, widened by the placement slack, in this chunk's frames.
        const auto frame_at = [&](double s) {
            const double frames = (s - chunk.started_s) * RATE;
            return std::size_t(std::clamp(frames, 0.0, double(voice.size())));
        };
        std::vector<FrameRange> skip{{0, frame_at(WARM_UP_S)}};
        const double chunk_end = chunk.started_s + PLACEMENT_SLACK_S + double(voice.size()) / RATE;
        for (const Fault& fault : faults) {
            const double end = fault.end_s >= 0 ? fault.end_s : chunk_end;
            skip.push_back({frame_at(fault.begin_s - PLACEMENT_SLACK_S),
                            frame_at(end + PLACEMENT_SLACK_S + AFTERMATH_S)});
        }
        const auto fed_breaks = voice_breaks(fed, RATE, TONE_HZ, TONE_AMPLITUDE, skip);
        fed_breaks_outside += int(fed_breaks.size());
        for (std::size_t at : voice_breaks(voice, RATE, TONE_HZ, TONE_AMPLITUDE, skip)) {
            // The voice follows the microphone by a few blocks: a break of the fed signal just
            // before is the feeder's, not the program's.
            const double when = chunk.started_s + double(at) / RATE;
            const bool feeder = fed_broke_before(fed_breaks, at);
            // A new recorder joining the server now and then starves the feeder for a moment, so
            // the fed signal often breaks just before a chunk begins: the voice breaks a few
            // blocks later, inside the chunk, with the cause outside it. Such a break is neither
            // the program's nor the feeder's for certain, and is reported apart.
            const bool unattributed = !feeder && at < CAUSE_WITHIN_FRAMES;
            (feeder         ? breaks_of_feed_s
             : unattributed ? breaks_unattributed_s
                            : breaks_outside_s)
                .push_back(when);
            if (!feeder && !unattributed) std::printf("[%7.1f s] a break in the voice\n", when);
        }
        // Inside each fault and its aftermath on its own, the feeder's breaks left out as above.
        for (const Fault& fault : faults) {
            const double end = (fault.end_s >= 0 ? fault.end_s : chunk_end) + AFTERMATH_S;
            const std::size_t from = frame_at(fault.begin_s), to = frame_at(end);
            if (to <= from + RATE / 10) continue;
            const auto part = [&](const std::vector<float>& x) {
                return std::vector<float>(x.begin() + std::ptrdiff_t(from),
                                          x.begin() + std::ptrdiff_t(to));
            };
            const auto fed_part = voice_breaks(part(fed), RATE, TONE_HZ, TONE_AMPLITUDE);
            for (std::size_t at : voice_breaks(part(voice), RATE, TONE_HZ, TONE_AMPLITUDE)) {
                if (!fed_broke_before(fed_part, at)) ++breaks_inside[std::size_t(fault.kind)];
            }
        }
        analysed_s += double(voice.size()) / RATE;
        return breaks_outside_s.size() > own_breaks_before;
    }

    AudioRig& rig_;
    MainWindow& window_;
    const double total_s_;
    const double period_s_;
    QElapsedTimer clock_;
    QTimer tick_;
    bool started_ = false;
    bool done_ = false;
    bool server_up_ = true;
    int stage_ = 0;
    std::unique_ptr<Chunk> chunk_;
    audio::VoiceHealthCounts last_counted_{};
    std::unique_ptr<QProcess> feed_;
    std::vector<std::unique_ptr<QProcess>> busy_;
};

void print_resources(const char* when, const Resources& r) {
    std::printf("%-6s memory (RSS) %7.1f MB   open files %4d   threads %3d   JACK clients %d\n",
                when, r.rss_mb, r.open_files, r.threads, r.jack_clients);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double minutes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 30.0;
    const double period = argc > 2 ? QString::fromLocal8Bit(argv[2]).toDouble() : 60.0;
    // In the test command the breaks are a figure, not a verdict: on a shared machine a starved
    // rig breaks the voice whatever the program does.
    const bool breaks_fail = !(argc > 3 && QString::fromLocal8Bit(argv[3]) == "--breaks-reported");
    if (minutes <= 0 || period <= 0) {
        std::fprintf(stderr, "usage: soak_bench [minutes] [seconds between faults]\n");
        return 2;
    }

    AudioRig rig({.rate = RATE});
    if (!rig.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(rig.error()));
        return 1;
    }
    auto window = open_main_window();
    if (!window || !choose_device(zavlo::input_list(*window), QStringLiteral("zavlo_mic")) ||
        !choose_device(zavlo::output_list(*window), QStringLiteral("zavlo_speaker"))) {
        std::fprintf(stderr, "the window or the rig's devices are missing\n");
        return 1;
    }
    RecordingPrompter answerer(*window);
    click_run_button(*window);
    if (!window->streams().engine_on()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    const Resources start = resources_now();
    Soak soak(rig, *window, minutes, period);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!soak.finished()) return;
        // Stopped before the quit: Qt's quit closes the windows, and the window's close asks
        // first while the engine runs.
        poll.stop();
        click_run_button(*window);
        QApplication::quit();
    });
    poll.start(100);
    QApplication::exec();
    soak.stop_feed();

    std::printf(
        "soak: %.1f min on the rig, a fault every %.0f s, %.0f s of output analysed "
        "(%d recordings cut short by a fault)\n",
        minutes, period, soak.analysed_s, soak.chunks_failed);
    bool pass = true;
    int outages = 0, healed = 0;
    for (const Fault& fault : soak.faults) {
        std::printf("  at %6.1f s  %-32s", fault.begin_s, FAULT_NAMES[fault.kind]);
        if (fault.kind <= 1) {
            ++outages;
            if (fault.healed_s >= 0) {
                ++healed;
                std::printf(
                    "  told after %5.0f ms, healed %5.0f ms after the device returned "
                    "(%5.1f s after the fault)\n",
                    1000 * (fault.told_s - fault.begin_s),
                    1000 * (fault.healed_s - fault.returned_s), fault.healed_s - fault.begin_s);
            } else {
                std::printf("  NOT HEALED\n");
                pass = false;
            }
        } else {
            std::printf("  status %s\n", fault.status_changed ? "CHANGED" : "unchanged");
            if (fault.kind == 2 && fault.status_changed) pass = false;
        }
    }
    std::printf("outages healed: %d of %d\n", healed, outages);
    std::printf(
        "breaks in the voice outside the faults: %zu (and %zu where the fed microphone "
        "signal itself broke just before: %d breaks of the rig's feeder)\n",
        soak.breaks_outside_s.size(), soak.breaks_of_feed_s.size(), soak.fed_breaks_outside);
    for (double at : soak.breaks_outside_s) std::printf("  at %.2f s\n", at);
    std::printf(
        "breaks in the voice in the first %.1f s of a recorded chunk, whose fed signal just "
        "before was not recorded (not counted above): %zu\n",
        double(CAUSE_WITHIN_FRAMES) / RATE, soak.breaks_unattributed_s.size());
    for (int kind = 0; kind < 4; ++kind)
        std::printf("breaks in the voice during '%s': %d\n", FAULT_NAMES[kind],
                    soak.breaks_inside[std::size_t(kind)]);
    // The engine's own counts, beside the recordings: breaks outside the faults are the
    // program's whatever the rig's feeder did; every lost device an outage, every stall a break.
    const audio::VoiceHealthCounts outside = soak.counted_outside();
    std::printf("counted by the engine outside the faults: %llu breaks (%s)\n",
                static_cast<unsigned long long>(outside.breaks()), qPrintable(one_line(outside)));
    int losses = 0, losses_as_outages = 0, stalls = 0, stalls_counted = 0;
    for (const Fault& fault : soak.faults) {
        if (!fault.settled) continue;
        const auto during = counted_since(fault.counted_settled, fault.counted_at_begin);
        if (fault.kind <= 1) {
            ++losses;
            losses_as_outages += during.outages >= 1 ? 1 : 0;
        } else if (fault.kind == 2) {
            ++stalls;
            stalls_counted += during.breaks() >= 1 ? 1 : 0;
        }
    }
    std::printf("lost devices counted as outages: %d of %d; stalls counted as breaks: %d of %d\n",
                losses_as_outages, losses, stalls_counted, stalls);
    if (losses_as_outages != losses) pass = false;
    print_resources("start", start);
    print_resources("end", soak.at_end);
    std::printf("boxes shown: %zu\n", answerer.boxes.size());

    if (breaks_fail && (!soak.breaks_outside_s.empty() || outside.breaks() > 0)) pass = false;
    if (soak.at_end.threads - start.threads > 8 || soak.at_end.open_files - start.open_files > 32 ||
        soak.at_end.rss_mb - start.rss_mb > 64 ||
        soak.at_end.jack_clients > start.jack_clients + 1) {
        std::printf("resources grew beyond the bounds (threads +8, files +32, 64 MB, 1 client)\n");
        pass = false;
    }
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
