#include "local_service/service_options.h"

#include <QCommandLineParser>

namespace zavlo::local_service {
namespace {

// Text that is not a whole number, such as "1.5" or "3s", gives nothing, and so does a negative
// one. Zero passes, so a caller that needs a positive time has to check for it.
std::optional<std::chrono::milliseconds> parse_millis(const QString& text) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < 0) return std::nullopt;
    return std::chrono::milliseconds(value);
}

// Exit code 2 marks a command line that could not be used, and the absent options tell the caller
// to stop.
OptionsOutcome failure(const QString& message) {
    return {std::nullopt, message, 2};
}

}  // namespace

OptionsOutcome parse_service_options(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A local stand-in for the operator's login service: QR login codes, a confirm page, "
        "the Uyghur font and an avatar.");
    const QCommandLineOption help_option({"h", "help"}, "Show this help.");
    const QCommandLineOption address_option("address", "Address to listen on (127.0.0.1).",
                                            "address", "127.0.0.1");
    const QCommandLineOption port_option("port", "Port to listen on; 0 picks a free one.", "port",
                                         QString::number(DEFAULT_PORT));
    const QCommandLineOption nickname_option("nickname", "Nickname of the user who logs in.",
                                             "name", ServiceOptions{}.nickname);
    const QCommandLineOption auto_option(
        "auto-confirm",
        "Scan and confirm every code by itself after the delays below, counted from the first "
        "fetch of its picture.");
    const QCommandLineOption scan_option(
        "scan-delay-ms", "Auto-confirm: time from the picture's first fetch until scanned.", "ms",
        "3000");
    const QCommandLineOption confirm_option(
        "confirm-delay-ms", "Auto-confirm: time from scanned until done.", "ms", "3000");
    const QCommandLineOption expiry_option("expiry-ms", "Lifetime of a login code.", "ms",
                                           "120000");
    const QCommandLineOption font_option("font-file", "Font file served as /UKIJBasma.ttf.", "path",
                                         DEFAULT_FONT_FILE);
    const QCommandLineOption hold_font_option(
        "hold-font", "Take requests for the font and never answer them, like a hanging link.");
    const QCommandLineOption cert_option("tls-cert", "PEM certificate: serve HTTPS.", "path");
    const QCommandLineOption key_option("tls-key", "PEM private key of the certificate.", "path");
    const QCommandLineOption origin_option(
        "public-origin", "Origin used in the addresses handed out (scheme://host:port).", "origin");
    const QCommandLineOption print_option(
        "print-confirm-address",
        "Print each new code's confirm page address, so it can be opened in a browser.");
    parser.addOptions({help_option, address_option, port_option, nickname_option, auto_option,
                       scan_option, confirm_option, expiry_option, font_option, hold_font_option,
                       cert_option, key_option, origin_option, print_option});

    if (!parser.parse(arguments)) return failure(parser.errorText());
    if (parser.isSet(help_option)) return {std::nullopt, parser.helpText(), 0};
    if (!parser.positionalArguments().isEmpty())
        return failure("unexpected argument: " + parser.positionalArguments().constFirst());

    ServiceOptions options;
    if (!options.address.setAddress(parser.value(address_option)))
        return failure("not an IP address: " + parser.value(address_option));
    bool port_ok = false;
    const uint port = parser.value(port_option).toUInt(&port_ok);
    if (!port_ok || port > 65535) return failure("not a port: " + parser.value(port_option));
    options.port = static_cast<quint16>(port);
    options.nickname = parser.value(nickname_option);
    options.auto_confirm = parser.isSet(auto_option);

    const auto scan = parse_millis(parser.value(scan_option));
    const auto confirm = parse_millis(parser.value(confirm_option));
    const auto expiry = parse_millis(parser.value(expiry_option));
    if (!scan || !confirm || !expiry || *expiry == std::chrono::milliseconds::zero())
        return failure("delays and the expiry are whole milliseconds (expiry above 0)");
    options.scan_delay = *scan;
    options.confirm_delay = *confirm;
    options.code_lifetime = *expiry;

    options.font_file = parser.value(font_option);
    options.hold_font = parser.isSet(hold_font_option);
    options.tls_certificate_file = parser.value(cert_option);
    options.tls_key_file = parser.value(key_option);
    if (options.tls_certificate_file.isEmpty() != options.tls_key_file.isEmpty())
        return failure("--tls-cert and --tls-key go together");
    options.public_origin = parser.value(origin_option);
    if (options.public_origin.endsWith('/')) options.public_origin.chop(1);
    options.print_confirm_address = parser.isSet(print_option);
    return {options, {}, 0};
}

}  // namespace zavlo::local_service
