/*
 * Drives a private sound server for a test by running one bash script with a different verb for
 * each action. Construction starts the server and copies the environment the script wrote into
 * this process, so PortAudio and child processes started afterwards find the rig. Most actions
 * block in run_script() on a process of their own; the feed and the background recording live in
 * feed_ and recorder_, so one of each can run at a time. Destruction ends those two before it
 * stops the server they are connected to.
 */
#include "audio_rig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "audio/device_enumeration.h"
#include "jack_server_log.h"

namespace zavlo::test {

namespace {

// Bounds a single script call, and also each wait for a child process to end or to report. Calls
// that record add the length of the recording to it.
constexpr int SCRIPT_TIMEOUT_MS = 60000;

// Applies the `export NAME='value'` lines of the rig's env file to this process.
bool apply_env_file(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("export "))) continue;
        // Drops the 7 characters of "export ". For export A='b c' this leaves A='b c', the name
        // ends at eq = 1, and the value becomes b c once its outer quotes are gone.
        line = line.mid(7);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips a line without '=' (-1) as well as one with an empty name (0).
        if (eq <= 0) continue;
        QString value = line.mid(eq + 1);
        // The size check keeps a value that is one lone quote from counting as both the opening
        // and the closing one.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) &&
            value.endsWith(QLatin1Char('\''))) {
            value = value.mid(1, value.size() - 2);
        }
        // Child processes inherit this too, which is how stream_ports() reaches the rig's server
        // without being told where it is.
        qputenv(line.left(eq).toUtf8().constData(), value.toUtf8());
    }
    return true;
}

}  // namespace

QString AudioRig::script_path() {
    // A source directory named at run time wins over the one compiled in.
    QString root = qEnvironmentVariable("ZAVLO_SOURCE_DIR");
    if (root.isEmpty()) root = QStringLiteral(ZAVLO_TEST_SOURCE_DIR);
    return QDir(root).filePath(QStringLiteral("tools/audio_rig.sh"));
}

AudioRig::AudioRig() : AudioRig(Options{}) {}

AudioRig::AudioRig(Options options) : rate_(options.rate) {
    // The rig's feeder and recorder of this build (tools/rig_ports), unless one is named.
    if (qEnvironmentVariableIsEmpty("ZAVLO_RIG_PORTS")) qputenv("ZAVLO_RIG_PORTS", ZAVLO_RIG_PORTS);
    // A failure here or below leaves ok_ false and the reason in error_; nothing is thrown, so a
    // test has to check ok() first.
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary directory");
        return;
    }
    QStringList arguments{QStringLiteral("start"), dir_.path(), QStringLiteral("--rate"),
                          QString::number(options.rate)};
    if (options.empty) arguments << QStringLiteral("--empty");
    if (options.clock_ppm != 0.0)
        arguments << QStringLiteral("--clock-ppm") << QString::number(options.clock_ppm, 'f', 3);
    // Should this process die without its destructor, the server still goes.
    arguments << QStringLiteral("--owner") << QString::number(QCoreApplication::applicationPid());
    if (!run_script(arguments, SCRIPT_TIMEOUT_MS)) return;
    ok_ = apply_env_file(QDir(dir_.path()).filePath(QStringLiteral("env")), &error_);
}

AudioRig::~AudioRig() {
    stop_feed();
    // Still running when a test returned before finish_recording().
    if (recorder_.state() != QProcess::NotRunning) {
        recorder_.terminate();
        recorder_.waitForFinished(SCRIPT_TIMEOUT_MS);
    }
    // Also runs after a failed start, or after the test has called stop() itself. Without a
    // directory no script was ever started.
    if (dir_.isValid()) stop();
}

QString AudioRig::file(const QString& name) const {
    return QDir(dir_.path()).filePath(name);
}

bool AudioRig::stop() {
    return run_script({QStringLiteral("stop"), dir_.path()}, SCRIPT_TIMEOUT_MS);
}

bool AudioRig::restart() {
    return run_script({QStringLiteral("restart"), dir_.path()}, SCRIPT_TIMEOUT_MS);
}

bool AudioRig::plug(const QString& name, int channels) {
    return run_script({QStringLiteral("plug"), dir_.path(), name, QString::number(channels)},
                      SCRIPT_TIMEOUT_MS);
}

bool AudioRig::pulse(bool up) {
    return run_script({QStringLiteral("pulse"), dir_.path(),
                       up ? QStringLiteral("start") : QStringLiteral("stop")},
                      SCRIPT_TIMEOUT_MS);
}

bool AudioRig::stall(double seconds) {
    return run_script({QStringLiteral("stall"), dir_.path(), QString::number(seconds)},
                      SCRIPT_TIMEOUT_MS);
}

int AudioRig::server_stalls() const {
    // Counts over the whole log, so a test that cares about one stretch subtracts the count it
    // took at the beginning.
    return jack_server_stalls(file(QStringLiteral("jackd.log")));
}

bool AudioRig::unplug(const QString& name) {
    return run_script({QStringLiteral("unplug"), dir_.path(), name}, SCRIPT_TIMEOUT_MS);
}

bool AudioRig::run_script(const QStringList& arguments, int timeout_ms) {
    QProcess process;
    process.start(QStringLiteral("bash"), QStringList{script_path()} + arguments);
    // False as well when bash could not be started, so that case, a timeout, a crash and a nonzero
    // exit all end up here.
    if (!process.waitForFinished(timeout_ms) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // A later success does not clear this: error() describes the most recent failure.
        error_ = QStringLiteral("audio_rig.sh %1 failed: %2")
                     .arg(arguments.join(QLatin1Char(' ')),
                          QString::fromUtf8(process.readAllStandardError()));
        // Matters after a timeout; for a process that has already ended, both calls return at
        // once.
        process.kill();
        process.waitForFinished(timeout_ms);
        return false;
    }
    return true;
}

bool AudioRig::start_feed(const QStringList& sox_input_and_effects) {
    // A QProcess cannot be started again while it runs, so a new feed replaces the old one.
    stop_feed();
    feed_.start(
        QStringLiteral("bash"),
        QStringList{script_path(), QStringLiteral("feed"), dir_.path()} + sox_input_and_effects);
    // True means that bash is running, not that sound has reached the ports yet.
    return feed_.waitForStarted(SCRIPT_TIMEOUT_MS);
}

bool AudioRig::finish_feed(int timeout_ms) {
    // waitForFinished() returns false for a process that has already ended, so a feed that
    // finished earlier is judged by its exit here.
    if (feed_.state() == QProcess::NotRunning) {
        return feed_.exitStatus() == QProcess::NormalExit && feed_.exitCode() == 0;
    }
    if (feed_.waitForFinished(timeout_ms)) {
        return feed_.exitStatus() == QProcess::NormalExit && feed_.exitCode() == 0;
    }
    stop_feed();
    return false;
}

void AudioRig::stop_feed() {
    if (feed_.state() == QProcess::NotRunning) return;
    // bash runs sox as its child; ending bash's process group ends both.
    feed_.terminate();
    if (!feed_.waitForFinished(SCRIPT_TIMEOUT_MS)) {
        feed_.kill();
        feed_.waitForFinished(SCRIPT_TIMEOUT_MS);
    }
}

bool AudioRig::record(const QString& wav_path, double seconds) {
    // The script runs for as long as it records: 0.5 seconds allow 60000 + 500 ms.
    return run_script({QStringLiteral("record"), dir_.path(), wav_path, QString::number(seconds)},
                      SCRIPT_TIMEOUT_MS + static_cast<int>(seconds * 1000));
}

bool AudioRig::pulse_record(const QString& wav_path, double seconds) {
    return run_script(
        {QStringLiteral("pulse-record"), dir_.path(), wav_path, QString::number(seconds)},
        SCRIPT_TIMEOUT_MS + static_cast<int>(seconds * 1000));
}

bool AudioRig::record_mic_and_speaker(const QString& wav_path, double seconds) const {
    QProcess recorder;
    // Errors go straight to the test's output, as this const method does not set error_. Standard
    // output stays readable, which await_recording() needs.
    recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    start_recording_mic_and_speaker(recorder, wav_path, seconds);
    // If the recorder ended before it reported, it is no longer running and this wait returns
    // false, so the dropped result of the start is not lost.
    return recorder.waitForFinished(static_cast<int>(seconds * 1000) + 60000) &&
           recorder.exitStatus() == QProcess::NormalExit && recorder.exitCode() == 0;
}

void AudioRig::start_recording_mic_and_speaker(QProcess& recorder, const QString& wav_path,
                                               double seconds) const {
    recorder.start(QStringLiteral("bash"),
                   QStringList{script_path(), QStringLiteral("record-mic-and-speaker"), dir_.path(),
                               wav_path, QString::number(seconds)});
    await_recording(recorder);
}

bool AudioRig::start_recording(const QString& wav_path, double seconds) {
    // Call finish_recording() before starting another, since both would use recorder_.
    recorder_.start(QStringLiteral("bash"),
                    QStringList{script_path(), QStringLiteral("record"), dir_.path(), wav_path,
                                QString::number(seconds)});
    return await_recording(recorder_);
}

bool AudioRig::await_recording(QProcess& recorder) {
    // The recorder says so once its ports are connected.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < SCRIPT_TIMEOUT_MS) {
        // Lines are read before the state is checked, so that a report from a recorder that has
        // ended meanwhile still counts. Other lines are skipped.
        if (recorder.canReadLine()) {
            if (recorder.readLine().trimmed() == "recording") return true;
            continue;
        }
        if (recorder.state() == QProcess::NotRunning) return false;
        // The result does not matter: the loop looks again after at most a second, for a line, an
        // exit or the deadline.
        recorder.waitForReadyRead(1000);
    }
    return false;
}

bool AudioRig::finish_recording() {
    if (recorder_.state() != QProcess::NotRunning) recorder_.waitForFinished(SCRIPT_TIMEOUT_MS);
    return recorder_.exitStatus() == QProcess::NormalExit && recorder_.exitCode() == 0;
}

std::optional<int> AudioRig::device_index(const std::string& name) {
    for (const auto& device : audio::enumerate_devices().devices) {
        // The index is valid for the current PortAudio initialisation; look it up again after the
        // next one.
        if (device.name == name) return device.index;
    }
    return std::nullopt;
}

QStringList AudioRig::stream_ports() {
    // Just after a server restart a JACK client now and then hangs while it connects: a hung
    // listing is killed and tried again rather than spending the caller's whole wait.
    constexpr int TRIES = 4;
    QProcess lsp;
    bool listed = false;
    for (int attempt = 0; attempt < TRIES && !listed; ++attempt) {
        lsp.start(QStringLiteral("jack_lsp"), QStringList{});
        // Each try gets 60000 / 4 = 15000 ms.
        listed = lsp.waitForFinished(SCRIPT_TIMEOUT_MS / TRIES);
        if (!listed) {
            lsp.kill();
            // The killed process has to be gone before the same QProcess can start the next try.
            lsp.waitForFinished(SCRIPT_TIMEOUT_MS);
        }
    }
    // An empty list would read as no stream being open, so a failed listing returns a marker
    // instead.
    if (!listed) return {QStringLiteral("<jack_lsp hung>")};
    QStringList ports;
    for (const QString& port :
         QString::fromUtf8(lsp.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Splitting at the final newline leaves an empty last entry.
        if (port.isEmpty() || port.startsWith(QLatin1String("system:")) ||
            port.startsWith(QLatin1String("loopback:")))
            continue;
        ports << port;
    }
    return ports;
}

bool AudioRig::await_stream_ports(qsizetype count, int timeout_ms) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Comes before the deadline check, so even a timeout of 0 reads the list once. A slow
        // listing can carry the call past its timeout.
        if (stream_ports().size() == count) return true;
        if (waited.elapsed() >= timeout_ms) return false;
        // Keeps this thread's event loop running, so that a program under test living on it can go
        // on opening and closing its streams.
        QTest::qWait(50);
    }
}

}  // namespace zavlo::test
