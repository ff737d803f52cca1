// One line per request, for the person watching the console. Tokens never reach it.
#pragma once

#include <QString>
#include <functional>

namespace zavlo::local_service {

using LogSink = std::function<void(const QString& line)>;

// The path with every token-like run (16 or more letters, digits, '-' or '_') replaced.
QString redact_tokens(const QString& path);

// "HH:mm:ss METHOD PATH STATUS[ NOTE]" with the path redacted.
QString request_log_line(const QString& method, const QString& path, int status,
                         const QString& note);

// Writes each line to standard output at once, so a watching person or process sees it live.
LogSink standard_output_sink();

}  // namespace zavlo::local_service
