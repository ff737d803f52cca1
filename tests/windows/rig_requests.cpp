/*
 * Turns each step of the rig into a row of words and passes it to ask(), which writes a numbered
 * request file and waits for the answer file of the same number. A step succeeds only on the
 * answer "0"; otherwise it returns false and error() tells why. Only the stall count goes another
 * way, straight from the server's log.
 */
#include "rig_requests.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTest>

#include "jack_server_log.h"

namespace zavlo::test {

namespace {

// The longest a request may take: far above any step's time, even on a loaded machine.
constexpr int SAFETY_MS = 120000;

// Wine shows the Linux file system as drive Z:.
QString windows_path(const QString& unix_path) {
    // "/tmp/rig" becomes "Z:/tmp/rig"; an empty path stays empty, which is what ok() tests.
    return unix_path.startsWith(QLatin1Char('/')) ? QStringLiteral("Z:") + unix_path : unix_path;
}

}  // namespace

RigRequests::RigRequests() : dir_(windows_path(qEnvironmentVariable("ZAVLO_RIG_DIR"))) {
    if (dir_.isEmpty())
        error_ = QStringLiteral("ZAVLO_RIG_DIR is not set: run under run_under_wine.sh");
}

QString RigRequests::file(const QString& name) const {
    return QDir(dir_).filePath(name);
}

int RigRequests::server_stalls() const {
    return jack_server_stalls(file(QStringLiteral("jackd.log")));
}

bool RigRequests::start_feed(const QString& name) {
    return ask({QStringLiteral("feed"), name});
}

bool RigRequests::stop_feed() {
    return ask({QStringLiteral("stop_feed")});
}

bool RigRequests::record(const QString& name, double seconds) {
    // A recording that did not start is not waited for, which keeps the first error.
    return start_recording(name, seconds) && finish_recording();
}

bool RigRequests::start_recording(const QString& name, double seconds) {
    return ask({QStringLiteral("start_recording"), name, QString::number(seconds)});
}

bool RigRequests::start_recording_mic_and_speaker(const QString& name, double seconds) {
    return ask({QStringLiteral("start_recording_mic_and_speaker"), name, QString::number(seconds)});
}

bool RigRequests::finish_recording() {
    return ask({QStringLiteral("finish_recording")});
}

bool RigRequests::stop() {
    return ask({QStringLiteral("stop")});
}

bool RigRequests::restart() {
    return ask({QStringLiteral("restart")});
}

bool RigRequests::ask(const QStringList& words) {
    if (!ok()) return false;
    // The first request is requests/0001. The number rises even when a request fails, so a late
    // answer is not taken for the next one's.
    const QString base = file(QStringLiteral("requests/%1").arg(++asked_, 4, 10, QLatin1Char('0')));
    // Written whole under another name, then renamed: the server never reads half a request.
    QSaveFile request(base + QStringLiteral(".request"));
    if (!request.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write %1").arg(request.fileName());
        return false;
    }
    request.write(words.join(QLatin1Char('\t')).toUtf8() + '\n');
    if (!request.commit()) {
        error_ = QStringLiteral("cannot write %1").arg(request.fileName());
        return false;
    }
    const QString answer = base + QStringLiteral(".done");
    if (!QTest::qWaitFor([&] { return QFile::exists(answer); }, SAFETY_MS)) {
        error_ = QStringLiteral("no answer to \"%1\"").arg(words.join(QLatin1Char(' ')));
        return false;
    }
    QFile done(answer);
    // An answer that cannot be opened reads as "?", and an empty one stays empty; both fail the
    // test for "0".
    const QByteArray status = done.open(QIODevice::ReadOnly) ? done.readAll().trimmed() : "?";
    if (status != "0") {
        // Both values go in with one call, so a "%2" inside the words is not filled in.
        error_ = QStringLiteral("\"%1\" failed (%2)")
                     .arg(words.join(QLatin1Char(' ')), QString::fromUtf8(status));
        return false;
    }
    return true;
}

}  // namespace zavlo::test
