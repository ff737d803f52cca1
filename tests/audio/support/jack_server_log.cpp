#include "jack_server_log.h"

#include <QByteArray>
#include <QFile>

namespace zavlo::test {

int jack_server_stalls(const QString& log_path) {
    QFile log(log_path);
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    // Once per cycle that began too late to keep its time. (The figure on the line is how long
    // that cycle had run when the driver looked, not how late it began.)
    const QByteArray late = QByteArrayLiteral("JackTimedDriver::Process XRun");
    int count = 0;
    while (!log.atEnd())
        if (log.readLine().contains(late)) ++count;
    return count;
}

QString describe_jack_server_stalls(int count) {
    if (count == 0) return QStringLiteral("the rig's JACK server never stalled");
    return QStringLiteral(
               "the rig's JACK server stalled %1 times: every stream of the rig stopped "
               "with it, a fault of the rig and not of the voice")
        .arg(count);
}

}  // namespace zavlo::test
