// The program's engine next to the simplest peer a user could put in its place (sox passing the
// rig's microphone to its speaker) and to an adaptive bridge (alsaloop, resampling to follow the
// clocks), on one virtual audio rig in one run. For each process:
//   the capture-to-output delay, from a recording that holds the microphone and the speaker (for
//   the program also two minutes on, once its voice holds the least spare its callbacks allow);
//   the floor under that delay: the program's two streams bridged by the least that keeps half a
//   block for late captures (floor_pass_through), started several times since the streams' own
//   buffering differs from start to start, and once with no margin; the program's delay beside
//   it, with the gap in blocks;
//   CPU (every thread's run time from /proc/PID/task/*/schedstat): the running program's and the
//   peer's side by side, read over the same spans, and the span of median ratio; the same for the
//   program's two streams alone (bare_streams), the floor under the program's figure, and the
//   running program beside those streams over the same spans, and over those spans beside the
//   same streams with one level bar repainted every 40 ms in a Qt window (bare_streams_window);
//   memory from /proc/PID/smaps_rollup: anonymous, file-backed and shared (JACK's segments);
// for the program also CPU with the window idle and the input previewed and with no stream at all,
// how long a start and a stop held its GUI thread, and how long each took to take effect.
// With ZAVLO_FLOOR_SECOND_HOST naming another build's engine_host, that engine's delay is
// measured too, after this one's, as its voice opens and two minutes on (labelled
// ZAVLO_FLOOR_SECOND_LABEL).
//
// Usage: floor_bench ENGINE_HOST [seconds per CPU span, default 20] [Uyghur font file]
// Run it inside tools/sandbox.sh; it starts its own rig.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio_rig.h"
#include "engine_signal_analysis.h"
#include "float_wav.h"

using namespace zavlo::test;

namespace {

constexpr int RATE = 48000;
constexpr int BLOCK = 1024;
// Spans over which the running program and its peer are read side by side.
constexpr int CPU_SPANS = 5;
// The voice holds its opening spare until it has watched its fill for about 87 s, and the spare
// then falls to what the callbacks need within about 20 s more.
constexpr int SETTLED_MS = 120000;
// Starts of the delay's floor (the pass-through with the half-block margin).
constexpr int FLOOR_STARTS = 4;

// Paces the measurement (it synchronises with nothing). The event loop blocks until the timer
// fires, so the driver costs the machine nothing while the processes it measures run.
void wait_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Run time of a process's live threads in nanoseconds: all of them, and its main (GUI) thread.
struct RunTime {
    double all = 0;
    double main = 0;
};

std::optional<RunTime> run_time(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    if (!tasks.exists()) return std::nullopt;
    RunTime total;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (!file.open(QIODevice::ReadOnly)) continue;  // a thread that just ended
        const double ns = file.readAll().split(' ').front().toDouble();
        total.all += ns;
        if (task.toLongLong() == pid) total.main = ns;
    }
    return total;
}

// Percent of one core that the process (and its main thread) used over `seconds`.
struct CpuUse {
    double all = 0;
    double main = 0;
};

CpuUse use_between(const RunTime& before, const RunTime& after, double wall_ns) {
    return CpuUse{100.0 * (after.all - before.all) / wall_ns,
                  100.0 * (after.main - before.main) / wall_ns};
}

std::optional<CpuUse> cpu_percent(qint64 pid, int seconds) {
    const auto before = run_time(pid);
    QElapsedTimer wall;
    wall.start();
    wait_ms(seconds * 1000);
    const auto after = run_time(pid);
    if (!before || !after) return std::nullopt;
    return use_between(*before, *after, double(wall.nsecsElapsed()));
}

// CPU of the program and its peer running side by side, read over the same span: whatever else
// the machine does in a span weighs on both alike.
struct SideBySideCpu {
    CpuUse program;
    CpuUse peer;
    double ratio() const { return peer.all > 0 ? program.all / peer.all : 0.0; }
};

// Each process's CPU over `spans` spans of `seconds`, all read over the same spans: one vector per
// span, in the order of `pids`. Empty if any process ended.
std::vector<std::vector<CpuUse>> same_spans_cpu(const std::vector<qint64>& pids, int seconds,
                                                int spans) {
    std::vector<std::vector<CpuUse>> use;
    for (int i = 0; i < spans; ++i) {
        std::vector<std::optional<RunTime>> before;
        for (const qint64 pid : pids) before.push_back(run_time(pid));
        QElapsedTimer wall;
        wall.start();
        wait_ms(seconds * 1000);
        const auto wall_ns = double(wall.nsecsElapsed());
        std::vector<CpuUse> span_use;
        for (std::size_t p = 0; p < pids.size(); ++p) {
            const auto after = run_time(pids[p]);
            if (!before[p] || !after) return {};
            span_use.push_back(use_between(*before[p], *after, wall_ns));
        }
        use.push_back(std::move(span_use));
    }
    return use;
}

// The first and the `peer`th process of `same_spans_cpu`'s spans, side by side.
std::vector<SideBySideCpu> pair_of(const std::vector<std::vector<CpuUse>>& spans,
                                   std::size_t peer) {
    std::vector<SideBySideCpu> pairs;
    for (const std::vector<CpuUse>& span_use : spans)
        pairs.push_back({span_use.front(), span_use[peer]});
    return pairs;
}

// `spans` spans of `seconds`; empty if either process ended.
std::vector<SideBySideCpu> side_by_side_cpu(qint64 program_pid, qint64 peer_pid, int seconds,
                                            int spans) {
    return pair_of(same_spans_cpu({program_pid, peer_pid}, seconds, spans), 1);
}

QString spans_text(const std::vector<SideBySideCpu>& spans) {
    QStringList text;
    for (const SideBySideCpu& span_use : spans)
        text << QStringLiteral("%1/%2=%3x")
                    .arg(span_use.program.all, 0, 'f', 2)
                    .arg(span_use.peer.all, 0, 'f', 2)
                    .arg(span_use.ratio(), 0, 'f', 2);
    return text.join(QLatin1Char(' '));
}

// The span whose ratio is the median of all, so that its two figures belong together.
std::optional<SideBySideCpu> median_span(std::vector<SideBySideCpu> spans) {
    if (spans.empty()) return std::nullopt;
    std::sort(spans.begin(), spans.end(),
              [](const SideBySideCpu& a, const SideBySideCpu& b) { return a.ratio() < b.ratio(); });
    return spans[spans.size() / 2];
}

std::map<QByteArray, double> kib_fields(const QString& path) {
    std::map<QByteArray, double> fields;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fields;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || !line.endsWith(" kB")) continue;
        fields[line.left(colon)] = line.mid(colon + 1).trimmed().split(' ').front().toDouble();
    }
    return fields;
}

// Resident memory in MB, split the way the kernel keeps it.
struct Memory {
    double anonymous = 0;  // heap, stacks, private mappings
    double file = 0;       // code and data of the executable and its libraries, fonts
    double shared = 0;     // shared memory (JACK's segments live in /dev/shm)
    double own() const { return anonymous + file; }
};

Memory memory_of(qint64 pid) {
    const auto rollup = kib_fields(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    const auto status = kib_fields(QStringLiteral("/proc/%1/status").arg(pid));
    const auto field = [](const std::map<QByteArray, double>& from, const char* name) {
        const auto found = from.find(name);
        return found == from.end() ? 0.0 : found->second;
    };
    Memory memory;
    memory.anonymous = field(rollup, "Anonymous") / 1024;
    memory.shared = field(status, "RssShmem") / 1024;
    memory.file = field(rollup, "Rss") / 1024 - memory.anonymous - memory.shared;
    return memory;
}

// Records the microphone port and both speaker ports together, so they share one time line.
std::optional<FloatAudio> record_mic_and_speaker(const AudioRig& rig, double seconds) {
    const QString path = rig.file(QStringLiteral("mic_and_speaker.wav"));
    if (!rig.record_mic_and_speaker(path, seconds)) {
        std::fprintf(stderr, "recording the rig failed\n");
        return std::nullopt;
    }
    auto recorded = read_float_wav(path);
    if (!recorded || recorded->channels != 3) return std::nullopt;
    return recorded;
}

// How the voice shows at the speaker: the peer copies it, the program composes L - R from it.
using VoiceAtSpeaker = std::function<float(float left, float right)>;

// One window's delay (frames) and how far the voice at the speaker there is from a copy of the
// microphone's: sqrt(2 (1 - r)) for their normalised correlation r at that delay, which is the
// residual's RMS against the voice's where their levels agree (0: an exact copy).
struct WindowDelay {
    double frames = 0.0;
    double mismatch = 0.0;
};
using Delays = std::vector<WindowDelay>;

// A copy delayed by whole frames matches to rounding, a resampled one to a few percent (up to
// half a frame off at the voice's highest partial). The voice itself almost repeats every 926
// frames (its three partials nearly in phase again), and a copy matches that far off to 12 % at
// best. A window beyond this held a break somewhere in the chain (a busy machine starves the
// rig's servers and tools as much as the streams), and its best match says nothing of a delay.
constexpr double CLEAN_MISMATCH = 0.1;

// Capture-to-output delay, found in many tenth-of-a-second windows of one recording: each window
// of the voice at the speaker is matched against the microphone up to 16 blocks earlier. Short
// windows, so that on a busy machine some fall between the breaks.
Delays delays_in_frames(const AudioRig& rig, const VoiceAtSpeaker& voice_at) {
    const VoiceSignal voice{.sample_rate = RATE};
    FloatAudio fed{.sample_rate = RATE, .channels = 2, .samples = {}};
    for (const float v : voice.samples(8 * RATE)) fed.samples.insert(fed.samples.end(), {v, v});
    const QString fed_path = rig.file(QStringLiteral("voice.wav"));
    write_float_wav(fed_path, fed);
    auto& mutable_rig = const_cast<AudioRig&>(rig);
    mutable_rig.start_feed({fed_path});
    wait_ms(1000);
    const auto recorded = record_mic_and_speaker(rig, 5.0);
    mutable_rig.stop_feed();
    Delays delays;
    if (!recorded) return delays;
    const auto mic = recorded->channel(0);
    const auto left = recorded->channel(1);
    const auto right = recorded->channel(2);
    const std::size_t window = RATE / 10, max_delay = 16 * BLOCK;
    for (std::size_t from = max_delay; from + window <= mic.size(); from += window) {
        std::vector<float> seen(window), heard(window + max_delay);
        for (std::size_t n = 0; n < window; ++n)
            seen[n] = voice_at(left[from + n], right[from + n]);
        for (std::size_t n = 0; n < heard.size(); ++n) heard[n] = mic[from - max_delay + n];
        // seen[t] = heard[t + k]: the speaker lags the microphone by max_delay - k.
        const std::size_t k = best_offset(seen, heard, max_delay);
        double product = 0.0, seen_energy = 0.0, heard_energy = 0.0;
        for (std::size_t n = 0; n < window; ++n) {
            product += double(seen[n]) * heard[n + k];
            seen_energy += double(seen[n]) * seen[n];
            heard_energy += double(heard[n + k]) * heard[n + k];
        }
        const double r = product / std::sqrt(std::max(seen_energy * heard_energy, 1e-30));
        delays.push_back({double(max_delay - k), std::sqrt(std::max(0.0, 2.0 * (1.0 - r)))});
    }
    return delays;
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The clean windows' median, in blocks; none if no window was clean.
std::optional<double> clean_blocks(const Delays& delays) {
    std::vector<double> clean;
    for (const WindowDelay& d : delays)
        if (d.mismatch < CLEAN_MISMATCH) clean.push_back(d.frames);
    if (clean.empty()) return std::nullopt;
    return median(clean) / BLOCK;
}

// The clean windows' delays in blocks, each with how many windows read it, and how many of all
// were clean.
QString delays_text(const Delays& delays) {
    std::map<QString, int> readings;
    int clean = 0;
    for (const WindowDelay& d : delays) {
        if (d.mismatch >= CLEAN_MISMATCH) continue;
        ++readings[QString::number(d.frames / BLOCK, 'f', 2)];
        ++clean;
    }
    QStringList text;
    for (const auto& [blocks, count] : readings)
        text << QStringLiteral("%1 x%2").arg(blocks).arg(count);
    return text.join(QStringLiteral(", ")) +
           QStringLiteral(" (%1 of %2 windows clean)").arg(clean).arg(delays.size());
}

// One line per figure: the program's value, the peer's or floor's, their ratio and the goal.
void row(const char* figure, std::optional<double> program, std::optional<double> peer,
         const char* goal) {
    const auto text = [](std::optional<double> v) {
        return v ? QString::number(*v, 'f', 2) : QStringLiteral("-");
    };
    const QString ratio =
        program && peer && *peer > 0 ? QString::number(*program / *peer, 'f', 2) + "x" : "-";
    std::printf("%-44s %10s %10s %8s   %s\n", figure, qPrintable(text(program)),
                qPrintable(text(peer)), qPrintable(ratio), goal);
}

// The environment of a process with a window: the X server where there is one, else Qt's
// offscreen platform.
QProcessEnvironment window_environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// The engine host process and its one-line answers.
class EngineHost {
  public:
    bool start(const QString& executable, const QStringList& arguments) {
        process_.setProcessEnvironment(window_environment());
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(executable, arguments);
        return process_.waitForStarted(10000) && ask({}).startsWith("ready");
    }
    // Sends a command (none: only reads) and returns its answer line.
    QString ask(const QString& command) {
        if (!command.isEmpty()) process_.write((command + QLatin1Char('\n')).toUtf8());
        QElapsedTimer timer;
        timer.start();
        while (!process_.canReadLine() && timer.elapsed() < 60000) process_.waitForReadyRead(100);
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    qint64 pid() const { return process_.processId(); }
    void quit() {
        ask(QStringLiteral("quit"));
        if (!process_.waitForFinished(10000)) process_.kill();
    }

  private:
    QProcess process_;
};

// One of the CPU floors (bare_streams, bare_streams_window) on the rig's microphone and speaker:
// running from "running" until its standard input closes.
class StreamsFloor {
  public:
    explicit StreamsFloor(QString program) : program_(std::move(program)) {
        process_.setProcessEnvironment(window_environment());
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    bool start() {
        process_.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + program_,
                       {QStringLiteral("zavlo_mic"), QStringLiteral("zavlo_speaker")});
        if (process_.waitForStarted(10000) && process_.waitForReadyRead(60000) &&
            process_.readLine().startsWith("running"))
            return true;
        std::fprintf(stderr, "%s did not start\n", qPrintable(program_));
        return false;
    }
    qint64 pid() const { return process_.processId(); }
    // Closes its input and returns what it said after "running".
    QString stop() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
        return QString::fromUtf8(process_.readAll()).trimmed();
    }

  private:
    QString program_;
    QProcess process_;
};

// The number after `key` in a line of words ("held 3.1 longest 12.0 ...").
double number_after(const QString& answer, const char* key) {
    const QStringList words = answer.split(QLatin1Char(' '));
    const qsizetype at = words.indexOf(QString::fromLatin1(key));
    return at >= 0 && at + 1 < words.size() ? words[at + 1].toDouble() : -1;
}

// The floor under the delay: the program's two streams bridged by the least that keeps
// `margin_blocks` for late captures (floor_pass_through), its delay measured as the program's,
// and what the bridge did (its one-line report).
struct FloorRun {
    Delays delays;
    QString report;
};

std::optional<FloorRun> floor_run(const AudioRig& rig, double margin_blocks) {
    QProcess pass;
    pass.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pass.start(QCoreApplication::applicationDirPath() + QStringLiteral("/floor_pass_through"),
               {QStringLiteral("zavlo_mic"), QStringLiteral("zavlo_speaker"),
                QString::number(margin_blocks)});
    if (!pass.waitForStarted(10000) || !pass.waitForReadyRead(60000) ||
        !pass.readLine().startsWith("running")) {
        std::fprintf(stderr, "the pass-through did not start\n");
        pass.kill();
        pass.waitForFinished();
        return std::nullopt;
    }
    FloorRun run;
    run.delays = delays_in_frames(rig, [](float left, float) { return left; });
    pass.closeWriteChannel();
    if (!pass.waitForFinished(10000)) pass.kill();
    run.report = QString::fromUtf8(pass.readAll()).trimmed();
    std::printf("pass-through, margin %.2f block, delay per window (blocks): %s\n  %s\n",
                margin_blocks, qPrintable(delays_text(run.delays)), qPrintable(run.report));
    return run;
}

// Starts an engine host on the rig's microphone and speaker and clicks its run button; the
// click's answer, or empty when it did not run.
QString start_engine(EngineHost& host, const QString& path, const QString& font,
                     std::optional<CpuUse>* no_stream_cpu = nullptr, int span = 0) {
    if (!host.start(path, {font})) {
        std::fprintf(stderr, "the engine host did not start\n");
        return {};
    }
    // No stream open yet: the meter timer, and whatever PortAudio keeps running once initialised.
    wait_ms(1000);
    if (no_stream_cpu != nullptr) *no_stream_cpu = cpu_percent(host.pid(), span);
    if (host.ask(QStringLiteral("choose out zavlo_speaker")) != QLatin1String("ok") ||
        host.ask(QStringLiteral("choose in zavlo_mic")) != QLatin1String("ok")) {
        std::fprintf(stderr, "the rig's devices are not listed\n");
        return {};
    }
    wait_ms(1000);
    const QString started = host.ask(QStringLiteral("click"));
    std::printf("program start: %s\n", qPrintable(started));
    return started.endsWith(QLatin1String("running 1")) ? started : QString();
}

// The voice as the engine composes it at the speaker: L - R = 0.18 - 1.64 v.
float program_voice(float left, float right) {
    return (0.18f - (left - right)) / 1.64f;
}

// A second build of the program (another branch), measured on the same rig in the same run:
// its delay as the voice opens and two minutes on.
struct EngineDelays {
    Delays opening;
    Delays settled;
};

std::optional<EngineDelays> second_engine_delays(const AudioRig& rig, const QString& path,
                                                 const QString& font) {
    EngineHost host;
    if (start_engine(host, path, font).isEmpty()) return std::nullopt;
    QElapsedTimer running;
    running.start();
    wait_ms(1000);
    EngineDelays delays;
    delays.opening = delays_in_frames(rig, program_voice);
    std::printf("second program delay per window (blocks): %s\n",
                qPrintable(delays_text(delays.opening)));
    if (running.elapsed() < SETTLED_MS) wait_ms(int(SETTLED_MS - running.elapsed()));
    delays.settled = delays_in_frames(rig, program_voice);
    std::printf("second program delay per window, two minutes on (blocks): %s\n",
                qPrintable(delays_text(delays.settled)));
    host.ask(QStringLiteral("click"));
    host.quit();
    return delays;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: floor_bench ENGINE_HOST [seconds] [font file]\n");
        return 2;
    }
    const QString host_path = QString::fromLocal8Bit(argv[1]);
    const int span = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    const QString font =
        argc > 3 ? QString::fromLocal8Bit(argv[3])
                 : QStringLiteral("/usr/share/fonts/truetype/fonts-ukij-uyghur/UKIJBasma.ttf");

    AudioRig rig({.rate = RATE});
    if (!rig.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(rig.error()));
        return 1;
    }

    // The peer: sox from the rig's microphone to its speaker, as a user would run it (ALSA's
    // plug layer converts the rig's float ports to what sox asks for).
    const QString peer_conf = rig.file(QStringLiteral("peer.conf"));
    {
        QFile conf(peer_conf);
        if (!conf.open(QIODevice::WriteOnly)) return 1;
        conf.write(QStringLiteral("<%1>\n"
                                  "pcm.peer_mic { type plug slave.pcm \"zavlo_mic\" }\n"
                                  "pcm.peer_speaker { type plug slave.pcm \"zavlo_speaker\" }\n")
                       .arg(rig.file(QStringLiteral("asound.conf")))
                       .toUtf8());
    }
    QProcess peer;
    QProcessEnvironment peer_env = QProcessEnvironment::systemEnvironment();
    peer_env.insert(QStringLiteral("ALSA_CONFIG_PATH"), peer_conf);
    peer.setProcessEnvironment(peer_env);
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    // ZAVLO_PEER_SOX_OPTIONS adds global options, e.g. "--buffer 4096" for a tuned peer.
    const QStringList peer_arguments =
        QStringList{QStringLiteral("-q")} +
        qEnvironmentVariable("ZAVLO_PEER_SOX_OPTIONS").split(QLatin1Char(' '), Qt::SkipEmptyParts) +
        QStringList{QStringLiteral("-t"), QStringLiteral("alsa"), QStringLiteral("peer_mic"),
                    QStringLiteral("-t"), QStringLiteral("alsa"), QStringLiteral("peer_speaker")};
    peer.start(QStringLiteral("sox"), peer_arguments);
    if (!peer.waitForStarted(10000)) return 1;
    wait_ms(1500);
    std::printf("peer: sox %s (pid %lld)\n", qPrintable(peer_arguments.join(QLatin1Char(' '))),
                peer.processId());
    const auto peer_delays = delays_in_frames(rig, [](float left, float) { return left; });
    std::printf("peer delay per window (blocks): %s\n", qPrintable(delays_text(peer_delays)));
    const Memory peer_memory = memory_of(peer.processId());
    peer.kill();
    peer.waitForFinished();

    // The second peer: alsaloop (alsa-utils), an adaptive bridge that resamples to follow two
    // clocks (its samplerate sync, a 100 ms latency target). Both sides are on one clock here, so
    // its loop has nothing to correct, but it resamples all the same.
    QProcess loop;
    loop.setProcessEnvironment(peer_env);
    // It reports every buffer size it tries that the rig's devices refuse; none of it matters.
    loop.setStandardOutputFile(QProcess::nullDevice());
    loop.setStandardErrorFile(QProcess::nullDevice());
    // Its samplerate sync converts only 16- or 32-bit integers; ALSA's plug layer converts those.
    const QStringList loop_arguments{
        QStringLiteral("-C"),           QStringLiteral("peer_mic"), QStringLiteral("-P"),
        QStringLiteral("peer_speaker"), QStringLiteral("-c"),       QStringLiteral("2"),
        QStringLiteral("-r"),           QString::number(RATE),      QStringLiteral("-f"),
        QStringLiteral("S32_LE"),       QStringLiteral("-t"),       QStringLiteral("100000"),
        QStringLiteral("-S"),           QStringLiteral("4")};
    loop.start(QStringLiteral("alsaloop"), loop_arguments);
    if (!loop.waitForStarted(10000)) return 1;
    wait_ms(3000);
    std::printf("peer: alsaloop %s (pid %lld)\n", qPrintable(loop_arguments.join(QLatin1Char(' '))),
                loop.processId());
    const auto loop_delays = delays_in_frames(rig, [](float left, float) { return left; });
    std::printf("alsaloop delay per window (blocks): %s\n", qPrintable(delays_text(loop_delays)));
    loop.kill();
    loop.waitForFinished();

    // The floor under the delay: the program's two streams with the half-block margin, and with
    // none (what the streams buffer of themselves, when each take plays its own cycle's capture).
    // Several starts of it, since the streams' own buffering is not the same at every start.
    std::vector<FloorRun> floors;
    for (int start = 0; start < FLOOR_STARTS; ++start)
        if (auto run = floor_run(rig, 0.5)) floors.push_back(std::move(*run));
    const auto no_margin = floor_run(rig, 0.0);

    // The program's two streams alone, beside the peer over the same spans: the floor that the
    // running program's CPU stands on.
    StreamsFloor bare(QStringLiteral("bare_streams"));
    if (!bare.start()) return 1;
    peer.start(QStringLiteral("sox"), peer_arguments);
    if (!peer.waitForStarted(10000)) return 1;
    wait_ms(1500);
    const auto bare_side_by_side = side_by_side_cpu(bare.pid(), peer.processId(), span, CPU_SPANS);
    peer.kill();
    peer.waitForFinished();
    bare.stop();
    std::printf("CPU per span, streams alone/peer (%% of a core): %s\n",
                qPrintable(spans_text(bare_side_by_side)));

    // The program's engine.
    EngineHost host;
    std::optional<CpuUse> no_stream_cpu;
    const QString started = start_engine(host, host_path, font, &no_stream_cpu, span);
    if (started.isEmpty()) return 1;
    QElapsedTimer running;
    running.start();
    wait_ms(1000);
    const auto program_delays = delays_in_frames(rig, program_voice);
    std::printf("program delay per window (blocks): %s\n", qPrintable(delays_text(program_delays)));
    // The peer again, now beside the running program (both play into the speaker, which only
    // mixes them): their CPU is read over the same spans.
    peer.start(QStringLiteral("sox"), peer_arguments);
    if (!peer.waitForStarted(10000)) return 1;
    wait_ms(1500);
    const auto side_by_side = side_by_side_cpu(host.pid(), peer.processId(), span, CPU_SPANS);
    const Memory running_memory = memory_of(host.pid());
    peer.kill();
    peer.waitForFinished();
    std::printf("CPU per span, program/peer (%% of a core): %s\n",
                qPrintable(spans_text(side_by_side)));
    loop.start(QStringLiteral("alsaloop"), loop_arguments);
    if (!loop.waitForStarted(10000)) return 1;
    wait_ms(3000);
    const auto beside_loop = side_by_side_cpu(host.pid(), loop.processId(), span, CPU_SPANS);
    loop.kill();
    loop.waitForFinished();
    std::printf("CPU per span, program/alsaloop (%% of a core): %s\n",
                qPrintable(spans_text(beside_loop)));
    if (running.elapsed() < SETTLED_MS) wait_ms(int(SETTLED_MS - running.elapsed()));
    const auto settled_delays = delays_in_frames(rig, program_voice);
    std::printf("program delay per window, two minutes on (blocks): %s\n",
                qPrintable(delays_text(settled_delays)));
    // The streams alone once more, now beside the running program over the same spans (all
    // play into the speaker, which mixes them): the running program against its floor, free of
    // whatever the machine did between the two phases above. Over the same spans, the same
    // streams with one level bar repainted at the meter pace in a window set up as the
    // program's: the floor of a program that shows its output level.
    StreamsFloor bar_window(QStringLiteral("bare_streams_window"));
    if (!bare.start() || !bar_window.start()) return 1;
    wait_ms(1500);
    const auto beside_floors =
        same_spans_cpu({host.pid(), bare.pid(), bar_window.pid()}, span, CPU_SPANS);
    bare.stop();
    const QString bar_painting = bar_window.stop();
    const auto beside_bare = pair_of(beside_floors, 1);
    const auto beside_bar_window = pair_of(beside_floors, 2);
    std::vector<SideBySideCpu> bar_window_beside_bare;
    for (const std::vector<CpuUse>& span_use : beside_floors)
        bar_window_beside_bare.push_back({span_use[2], span_use[1]});
    std::printf("CPU per span, program/streams alone (%% of a core): %s\n",
                qPrintable(spans_text(beside_bare)));
    std::printf("CPU per span, program/streams and one repainting bar (%% of a core): %s\n",
                qPrintable(spans_text(beside_bar_window)));
    std::printf("CPU per span, streams and one repainting bar/streams alone (%% of a core): %s\n",
                qPrintable(spans_text(bar_window_beside_bare)));
    std::printf("bar window: %s\n", qPrintable(bar_painting));
    const auto running_cpu = median_span(side_by_side);
    const QString stopped = host.ask(QStringLiteral("click"));
    std::printf("program stop: %s\n", qPrintable(stopped));
    wait_ms(1000);  // the preview has restarted on the input
    const auto idle_cpu = cpu_percent(host.pid(), span);
    const Memory idle_memory = memory_of(host.pid());
    host.quit();
    const QString second_path = qEnvironmentVariable("ZAVLO_FLOOR_SECOND_HOST");
    const QString second_label =
        qEnvironmentVariable("ZAVLO_FLOOR_SECOND_LABEL", QStringLiteral("second"));
    const auto second =
        second_path.isEmpty() ? std::nullopt : second_engine_delays(rig, second_path, font);

    std::printf("\n%-44s %10s %10s %8s   %s\n", "figure", "program", "peer", "ratio", "goal");
    const auto blocks = clean_blocks;
    row("capture-to-output delay (blocks of 1024)", blocks(program_delays), blocks(peer_delays),
        "<= 1x");
    row("  two minutes on", blocks(settled_delays), blocks(peer_delays), "<= 1x");
    row("  beside alsaloop's, two minutes on", blocks(settled_delays), blocks(loop_delays), "");
    // The floor: each start of the pass-through with the half-block margin, the hold it kept,
    // and the streams' own buffering it came up with (its delay less its hold).
    const auto reported = [](const FloorRun& run, const char* key) {
        return number_after(run.report, key);
    };
    std::vector<double> holds, owns;
    for (const FloorRun& run : floors) {
        const auto delay = blocks(run.delays);
        const double hold = reported(run, "hold");
        if (delay) owns.push_back(*delay - hold);
        holds.push_back(hold);
        row(&run == &floors.front() ? "floor: the streams, half-block margin" : "  another start",
            delay, std::nullopt,
            qPrintable(
                QStringLiteral("hold %1 at phase %2, %3 dry; own buffering %4")
                    .arg(hold, 0, 'f', 3)
                    .arg(reported(run, "phase"), 0, 'f', 3)
                    .arg(reported(run, "dry"))
                    .arg(delay ? QString::number(*delay - hold, 'f', 2) : QStringLiteral("-"))));
    }
    const std::optional<double> floor_hold =
        holds.empty() ? std::nullopt : std::optional<double>(median(holds));
    if (!owns.empty())
        row("  least own buffering + half a block",
            *std::min_element(owns.begin(), owns.end()) + 0.5, std::nullopt,
            "(were takes 0.5 block after captures)");
    if (no_margin) {
        const auto delay = blocks(no_margin->delays);
        const double hold = reported(*no_margin, "hold");
        row("  no margin: each take its cycle's capture", delay, std::nullopt,
            qPrintable(
                QStringLiteral("hold %1, %2 dry; own buffering %3")
                    .arg(hold, 0, 'f', 3)
                    .arg(reported(*no_margin, "dry"))
                    .arg(delay ? QString::number(*delay - hold, 'f', 2) : QStringLiteral("-"))));
    }
    if (!floors.empty()) {
        const double in = reported(floors.front(), "input_latency");
        const double out = reported(floors.front(), "output_latency");
        row("  streams' latency by PortAudio (in + out)", in + out, std::nullopt,
            qPrintable(QStringLiteral("%1 + %2").arg(in, 0, 'f', 2).arg(out, 0, 'f', 2)));
    }
    // The streams' own buffering is a whole number of blocks here, and not the same from one
    // start of the streams to the next (the floor's starts print theirs; which one a start gets
    // is nothing the program chooses): a delay is that plus the bridge's hold, and no bridge
    // that keeps the margin holds less than the floor's. So a program's delay lies above the
    // floor at the most buffering it leaves room for (the gap at least) and at the least
    // buffering any start of the floor had (the gap at most); where the two are one floor, that
    // is the gap.
    const auto beside_floor = [&](const QString& figure, std::optional<double> delay,
                                  const char* goal) {
        if (!delay || !floor_hold || owns.empty())
            return row(qPrintable(figure), delay, std::nullopt, "-");
        const double least = std::round(*std::min_element(owns.begin(), owns.end()));
        // Whole blocks of buffering, less a hair for the readings' rounding.
        const double most = std::floor(*delay - *floor_hold + 0.02);
        if (most < least) {
            return row(
                qPrintable(figure), delay, least + *floor_hold,
                qPrintable(
                    QStringLiteral("below every start of the floor %1").arg(QLatin1String(goal))));
        }
        const double at_least = *delay - most - *floor_hold;
        const double at_most = *delay - least - *floor_hold;
        const QString gap = most == least ? QStringLiteral("gap %1 at own buffering %2")
                                                .arg(at_least, 0, 'f', 2)
                                                .arg(least, 0, 'f', 0)
                                          : QStringLiteral("gap %1 (own buffering %2) to %3 (%4)")
                                                .arg(at_least, 0, 'f', 2)
                                                .arg(most, 0, 'f', 0)
                                                .arg(at_most, 0, 'f', 2)
                                                .arg(least, 0, 'f', 0);
        row(qPrintable(figure), delay, most + *floor_hold,
            qPrintable(gap + QLatin1Char(' ') + QLatin1String(goal)));
    };
    beside_floor(QStringLiteral("  beside the floor"), blocks(program_delays), "");
    beside_floor(QStringLiteral("  two minutes on, beside the floor"), blocks(settled_delays),
                 "(<= 0.1)");
    if (second) {
        row(qPrintable(QStringLiteral("%1: delay (blocks of 1024)").arg(second_label)),
            blocks(second->opening), blocks(peer_delays), "<= 1x");
        row("  two minutes on", blocks(second->settled), blocks(peer_delays), "<= 1x");
        beside_floor(QStringLiteral("  beside the floor"), blocks(second->opening), "");
        beside_floor(QStringLiteral("  two minutes on, beside the floor"), blocks(second->settled),
                     "(<= 0.1)");
    }
    const auto all = [](std::optional<CpuUse> use) {
        return use ? std::optional<double>(use->all) : std::nullopt;
    };
    const auto main_thread = [](std::optional<CpuUse> use) {
        return use ? std::optional<double>(use->main) : std::nullopt;
    };
    const auto program_of = [](std::optional<SideBySideCpu> use) {
        return use ? std::optional<CpuUse>(use->program) : std::nullopt;
    };
    const auto peer_of = [](std::optional<SideBySideCpu> use) {
        return use ? std::optional<CpuUse>(use->peer) : std::nullopt;
    };
    // The span of median ratio: the two processes over the same seconds.
    row("CPU, engine running (% of a core)", all(program_of(running_cpu)),
        all(peer_of(running_cpu)), "<= 1.5x");
    row("  of which the main (GUI) thread", main_thread(program_of(running_cpu)),
        main_thread(peer_of(running_cpu)), "");
    const auto loop_cpu = median_span(beside_loop);
    row("CPU, engine running, beside alsaloop", all(program_of(loop_cpu)), all(peer_of(loop_cpu)),
        "");
    // What any program with a callback stream on each device pays here, before any work of its own.
    const auto bare_cpu = median_span(bare_side_by_side);
    row("CPU, the program's streams alone", all(program_of(bare_cpu)), all(peer_of(bare_cpu)),
        "(floor)");
    row("CPU, engine running against its streams alone", all(program_of(running_cpu)),
        all(program_of(bare_cpu)), "<= 1.15x");
    const auto floor_cpu = median_span(beside_bare);
    row("  the same, side by side over the same spans", all(program_of(floor_cpu)),
        all(peer_of(floor_cpu)), "<= 1.15x");
    row("  of which the main (GUI) thread", main_thread(program_of(floor_cpu)), std::nullopt, "");
    // The same spans against the streams with one bar repainting every 40 ms in a Qt window.
    const auto bar_floor_cpu = median_span(beside_bar_window);
    row("  against its streams + one repainting bar", all(program_of(bar_floor_cpu)),
        all(peer_of(bar_floor_cpu)), "(floor with a window)");
    row("    main (GUI) thread, program/bar window", main_thread(program_of(bar_floor_cpu)),
        main_thread(peer_of(bar_floor_cpu)), "");
    const auto bar_cost = median_span(bar_window_beside_bare);
    row("  streams + one repainting bar / streams alone", all(program_of(bar_cost)),
        all(peer_of(bar_cost)), "(the bar's price)");
    const double bar_ticks = number_after(bar_painting, "ticks");
    row("  bar window: repaints / meter ticks", number_after(bar_painting, "painted"),
        bar_ticks >= 0 ? std::optional<double>(bar_ticks) : std::nullopt, "");
    row("CPU, idle window with preview (% of a core)", all(idle_cpu), std::nullopt, "<= 0.3");
    row("  of which the main (GUI) thread", main_thread(idle_cpu), std::nullopt, "");
    row("CPU, window open without a stream", all(no_stream_cpu), std::nullopt, "");
    row("  of which the main (GUI) thread", main_thread(no_stream_cpu), std::nullopt, "");
    row("memory anonymous, running (MB)", running_memory.anonymous, peer_memory.anonymous, "");
    row("memory file-backed, running (MB)", running_memory.file, peer_memory.file, "");
    row("memory shared (JACK), running (MB)", running_memory.shared, peer_memory.shared, "");
    row("own memory (anonymous + file), running (MB)", running_memory.own(), peer_memory.own(),
        "<= 60");
    row("own memory, idle with preview (MB)", idle_memory.own(), std::nullopt, "<= 60");
    row("GUI thread held by a start (ms)", number_after(started, "longest"), std::nullopt,
        "<= 250");
    row("GUI thread held by a stop (ms)", number_after(stopped, "longest"), std::nullopt, "<= 250");
    row("  click to streams running (ms)", number_after(started, "ready"), std::nullopt, "");
    row("  click to streams closed (ms)", number_after(stopped, "ready"), std::nullopt, "");
    return 0;
}
