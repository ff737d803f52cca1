/*
 * Builds the console line for a request and provides the sink that prints it. request_log_line()
 * passes the path through redact_tokens() before joining the parts, while the sink prints whatever
 * text it is given.
 */
#include "local_service/request_log.h"

#include <QRegularExpression>
#include <QTime>
#include <cstdio>

namespace zavlo::local_service {

QString redact_tokens(const QString& path) {
    // Neither '/' nor '.' belongs to a run, so a path such as /qr/ plus 32 hex digits plus .png
    // becomes /qr/<token>.png.
    static const QRegularExpression token_like(QStringLiteral("[A-Za-z0-9_-]{16,}"));
    QString redacted = path;
    redacted.replace(token_like, QStringLiteral("<token>"));
    return redacted;
}

QString request_log_line(const QString& method, const QString& path, int status,
                         const QString& note) {
    QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + ' ' + method + ' ' +
                   redact_tokens(path) + ' ' + QString::number(status);
    if (!note.isEmpty()) line += ' ' + note;
    return line;
}

LogSink standard_output_sink() {
    return [](const QString& line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        // Standard output is usually block-buffered when it goes to a pipe, which would hold lines
        // back.
        std::fflush(stdout);
    };
}

}  // namespace zavlo::local_service
