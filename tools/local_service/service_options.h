// What the service is told on its command line.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace zavlo::local_service {

// Where Debian's fonts-ukij-uyghur package installs the font.
inline const QString DEFAULT_FONT_FILE =
    QStringLiteral("/usr/share/fonts/truetype/fonts-ukij-uyghur/UKIJBasma.ttf");
inline constexpr quint16 DEFAULT_PORT = 47800;

struct ServiceOptions {
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = DEFAULT_PORT;  // 0 picks a free port
    QString nickname = QStringLiteral("直播主播");
    bool auto_confirm = false;
    std::chrono::milliseconds scan_delay{3000};
    std::chrono::milliseconds confirm_delay{3000};
    std::chrono::milliseconds code_lifetime{120000};
    QString font_file = DEFAULT_FONT_FILE;
    // Takes font requests and never answers them, as a link that hangs does.
    bool hold_font = false;
    QString tls_certificate_file;
    QString tls_key_file;
    QString public_origin;  // empty: scheme://address:port of the listening socket
    bool print_confirm_address = false;

    bool uses_tls() const { return !tls_certificate_file.isEmpty(); }
};

struct OptionsOutcome {
    std::optional<ServiceOptions> options;  // absent when the process should end
    QString message;                        // help text or an error, for the console
    int exit_code = 0;
};

// Parses the arguments (the first is the program name). Never exits the process itself.
OptionsOutcome parse_service_options(const QStringList& arguments);

}  // namespace zavlo::local_service
