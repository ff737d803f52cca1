/*
 * Runs the rig's shell script through bash: starting, stopping and recording block until the child
 * exits, while feeding is handed to the caller as a running process. start() creates the directory
 * that later calls pass along and copies the script's env file into this process, so it has to
 * succeed before a child such as jack_lsp can inherit those settings. One flag, set once the
 * script has started the server, decides whether stopping has work to do.
 */
#include "engine_rig_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace zavlo::test {

QString rig_script() {
    return QDir(qEnvironmentVariable("ZAVLO_SOURCE_DIR"))
        .filePath(QStringLiteral("tools/audio_rig.sh"));
}

// The body runs before the members are destroyed, so the server is stopped before its temporary
// directory is removed.
RigSession::~RigSession() {
    stop();
}

bool RigSession::run_rig(const QStringList& arguments, int timeout_ms) {
    QProcess process;
    process.start(QStringLiteral("bash"), QStringList{rig_script()} + arguments);
    if (!process.waitForFinished(timeout_ms) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // Does nothing after an exit; after a timeout it ends the script, and the wait lets it
        // finish before its QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        error_ = QStringLiteral("audio_rig.sh %1 failed: %2")
                     .arg(arguments.join(QLatin1Char(' ')),
                          QString::fromUtf8(process.readAllStandardError()));
        return false;
    }
    return true;
}

bool RigSession::start(int rate) {
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) {
        error_ = QStringLiteral("no temporary directory");
        return false;
    }
    // With an owner the server also stops by itself should this test process crash.
    if (!run_rig({QStringLiteral("start"), dir(), QStringLiteral("--rate"), QString::number(rate),
                  QStringLiteral("--owner"), QString::number(QCoreApplication::applicationPid())},
                 60000))
        return false;
    // Set before the env file is read, so that a failure below still leaves the destructor a
    // server to stop.
    running_ = true;

    // DIR/env holds lines of the form: export NAME='value'
    QFile env(file(QStringLiteral("env")));
    if (!env.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("the rig wrote no env file");
        return false;
    }
    // The quotes are optional: export A='b c' sets A to b c. Lines of another form are skipped.
    static const QRegularExpression line(QStringLiteral("^export (\\w+)='?([^']*)'?$"));
    for (const QString& text : QString::fromUtf8(env.readAll()).split(QLatin1Char('\n'))) {
        const auto match = line.match(text.trimmed());
        if (match.hasMatch()) qputenv(match.captured(1).toUtf8(), match.captured(2).toUtf8());
    }
    return true;
}

bool RigSession::stop() {
    if (!running_) return true;
    running_ = false;
    return run_rig({QStringLiteral("stop"), dir()}, 60000);
}

std::unique_ptr<QProcess> RigSession::feed(const QString& wav_path) const {
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("bash"), {rig_script(), QStringLiteral("feed"), dir(), wav_path});
    return process;
}

bool RigSession::record(const QString& wav_path, double seconds, int timeout_ms) {
    return run_rig({QStringLiteral("record"), dir(), wav_path, QString::number(seconds)},
                   timeout_ms);
}

QStringList RigSession::stream_ports() const {
    QProcess lsp;
    lsp.start(QStringLiteral("jack_lsp"), QStringList{});
    lsp.waitForFinished(30000);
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

}  // namespace zavlo::test
