#include "service_process.h"

#include <QRegularExpression>
#include <QtTest>

namespace zavlo::test {
namespace {

// A safety net for a loaded machine, not a measure of speed.
constexpr int WAIT_MS = 60000;

}  // namespace

ServiceProcess::~ServiceProcess() {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(WAIT_MS)) {
        process.kill();
        process.waitForFinished(WAIT_MS);
    }
}

bool ServiceProcess::start(const QString& program, const QStringList& arguments, QString* error) {
    process.start(program, arguments);
    static const QRegularExpression announcement("listening on (\\S+)");
    const qsizetype at = wait_for_output("listening on ");
    const QRegularExpressionMatch match = announcement.match(output());
    if (at < 0 || !match.hasMatch()) {
        *error = "the service did not start: " + output() +
                 QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    listening = match.captured(1);
    return true;
}

QString ServiceProcess::output() {
    printed += process.readAllStandardOutput();
    return QString::fromUtf8(printed);
}

qsizetype ServiceProcess::wait_for_output(const QString& text, qsizetype from) {
    qsizetype at = -1;
    (void)QTest::qWaitFor(
        [&] {
            at = output().indexOf(text, from);
            return at >= 0 || process.state() == QProcess::NotRunning;
        },
        WAIT_MS);
    // A line may still be on its way when the process has just ended.
    if (at < 0) at = output().indexOf(text, from);
    return at;
}

}  // namespace zavlo::test
