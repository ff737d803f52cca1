#include "audio_rig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "audio/device_enumeration.h"

namespace zavlo::test {

namespace {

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
        line = line.mid(7);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        QString value = line.mid(eq + 1);
        if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) &&
            value.endsWith(QLatin1Char('\''))) {
            value = value.mid(1, value.size() - 2);
        }
        qputenv(line.left(eq).toUtf8().constData(), value.toUtf8());
    }
    return true;
}

}  // namespace

QString AudioRig::script_path() {
    QString root = qEnvironmentVariable("ZAVLO_SOURCE_DIR");
    if (root.isEmpty()) root = QStringLiteral(ZAVLO_TEST_SOURCE_DIR);
    return QDir(root).filePath(QStringLiteral("tools/audio_rig.sh"));
}

AudioRig::AudioRig() : AudioRig(Options{}) {}

AudioRig::AudioRig(Options options) : rate_(options.rate) {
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
    if (recorder_.state() != QProcess::NotRunning) {
        recorder_.terminate();
        recorder_.waitForFinished(SCRIPT_TIMEOUT_MS);
    }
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

bool AudioRig::unplug(const QString& name) {
    return run_script({QStringLiteral("unplug"), dir_.path(), name}, SCRIPT_TIMEOUT_MS);
}

bool AudioRig::run_script(const QStringList& arguments, int timeout_ms) {
    QProcess process;
    process.start(QStringLiteral("bash"), QStringList{script_path()} + arguments);
    if (!process.waitForFinished(timeout_ms) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error_ = QStringLiteral("audio_rig.sh %1 failed: %2")
                     .arg(arguments.join(QLatin1Char(' ')),
                          QString::fromUtf8(process.readAllStandardError()));
        process.kill();
        process.waitForFinished(timeout_ms);
        return false;
    }
    return true;
}

bool AudioRig::start_feed(const QStringList& sox_input_and_effects) {
    stop_feed();
    feed_.start(
        QStringLiteral("bash"),
        QStringList{script_path(), QStringLiteral("feed"), dir_.path()} + sox_input_and_effects);
    return feed_.waitForStarted(SCRIPT_TIMEOUT_MS);
}

bool AudioRig::finish_feed(int timeout_ms) {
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
    return run_script({QStringLiteral("record"), dir_.path(), wav_path, QString::number(seconds)},
                      SCRIPT_TIMEOUT_MS + static_cast<int>(seconds * 1000));
}

bool AudioRig::pulse_record(const QString& wav_path, double seconds) {
    return run_script(
        {QStringLiteral("pulse-record"), dir_.path(), wav_path, QString::number(seconds)},
        SCRIPT_TIMEOUT_MS + static_cast<int>(seconds * 1000));
}

bool AudioRig::record_mic_and_speaker(const QString& wav_path, double seconds) const {
    QProcess sox;
    sox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    start_recording_mic_and_speaker(sox, wav_path, seconds);
    return sox.waitForFinished(static_cast<int>(seconds * 1000) + 60000) &&
           sox.exitStatus() == QProcess::NormalExit && sox.exitCode() == 0;
}

void AudioRig::start_recording_mic_and_speaker(QProcess& sox, const QString& wav_path,
                                               double seconds) const {
    const QString conf = file(QStringLiteral("mic_and_speaker.conf"));
    {  // closed, and so on disk, before the recorder starts to read it
        QFile file(conf);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(
                "pcm.!default { type null }\n"
                "pcm.mic_and_speaker { type plug slave.pcm { type jack name \"micspeaker\" "
                "capture_ports { 0 \"loopback:capture_1\" 1 \"loopback:capture_3\" "
                "2 \"loopback:capture_4\" } } }\n");
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ALSA_CONFIG_PATH"), conf);
    sox.setProcessEnvironment(env);
    // Like the rig's own recorder, it stands for hardware: ahead of ordinary threads where this
    // user may, so that a busy machine does not break the recording.
    static const bool ahead_of_others =
        QProcess::execute(QStringLiteral("chrt"),
                          {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("true")}) == 0;
    QStringList command{QStringLiteral("sox"),
                        QStringLiteral("-q"),
                        QStringLiteral("-t"),
                        QStringLiteral("alsa"),
                        QStringLiteral("-r"),
                        QString::number(rate_),
                        QStringLiteral("-c"),
                        QStringLiteral("3"),
                        QStringLiteral("-e"),
                        QStringLiteral("floating-point"),
                        QStringLiteral("-b"),
                        QStringLiteral("32"),
                        QStringLiteral("mic_and_speaker"),
                        QStringLiteral("-t"),
                        QStringLiteral("wav"),
                        QStringLiteral("-e"),
                        QStringLiteral("floating-point"),
                        wav_path,
                        QStringLiteral("trim"),
                        QStringLiteral("0"),
                        QString::number(seconds)};
    if (ahead_of_others)
        command = QStringList{QStringLiteral("chrt"), QStringLiteral("-f"), QStringLiteral("1")} +
                  command;
    sox.start(command.takeFirst(), command);
}

bool AudioRig::start_recording(const QString& wav_path, double seconds) {
    recorder_.start(QStringLiteral("bash"),
                    QStringList{script_path(), QStringLiteral("record"), dir_.path(), wav_path,
                                QString::number(seconds)});
    if (!recorder_.waitForStarted(SCRIPT_TIMEOUT_MS)) return false;
    // The recorder's JACK client is named after the server with an "r".
    const QString client = qEnvironmentVariable("JACK_DEFAULT_SERVER") + QLatin1Char('r');
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < SCRIPT_TIMEOUT_MS && recorder_.state() == QProcess::Running) {
        for (const QString& port : stream_ports()) {
            if (port.startsWith(client)) return true;
        }
        recorder_.waitForFinished(20);  // a short wait on the recorder itself, not a sleep
    }
    return false;
}

bool AudioRig::finish_recording() {
    if (recorder_.state() != QProcess::NotRunning) recorder_.waitForFinished(SCRIPT_TIMEOUT_MS);
    return recorder_.exitStatus() == QProcess::NormalExit && recorder_.exitCode() == 0;
}

std::optional<int> AudioRig::device_index(const std::string& name) {
    for (const auto& device : audio::enumerate_devices().devices) {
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
        listed = lsp.waitForFinished(SCRIPT_TIMEOUT_MS / TRIES);
        if (!listed) {
            lsp.kill();
            lsp.waitForFinished(SCRIPT_TIMEOUT_MS);
        }
    }
    if (!listed) return {QStringLiteral("<jack_lsp hung>")};
    QStringList ports;
    for (const QString& port :
         QString::fromUtf8(lsp.readAllStandardOutput()).split(QLatin1Char('\n'))) {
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
        if (stream_ports().size() == count) return true;
        if (waited.elapsed() >= timeout_ms) return false;
        QTest::qWait(50);
    }
}

}  // namespace zavlo::test
