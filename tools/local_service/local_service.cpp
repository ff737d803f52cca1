#include "local_service/local_service.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLocale>
#include <QMetaEnum>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QTimer>
#include <optional>

#include "local_service/confirm_page.h"
#include "local_service/login_api.h"
#include "local_service/pictures.h"
#include "local_service/service_paths.h"

namespace zavlo::local_service {
namespace {

using Status = QHttpServerResponder::StatusCode;

const QByteArray HTML_TYPE = QByteArrayLiteral("text/html; charset=utf-8");

QHttpServerResponse plain(Status status, const QByteArray& text) {
    return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"), text + '\n', status);
}

// Turns the enum's key into the usual spelling, so Get becomes "GET". valueToKey() gives null for
// a value that has no key of its own.
QString method_name(QHttpServerRequest::Method method) {
    const char* key =
        QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(static_cast<int>(method));
    return key != nullptr ? QString::fromLatin1(key).toUpper() : QStringLiteral("UNKNOWN");
}

// Gives a host that can stand in front of ":port" in a URL. An IPv6 address needs brackets there,
// as its own colons would otherwise run into the port.
QString host_for_origin(const QHostAddress& address) {
    // A wildcard address is reachable from this machine as loopback.
    if (address == QHostAddress::AnyIPv4 || address == QHostAddress::Any)
        return QStringLiteral("127.0.0.1");
    // Has to come before the general IPv6 case, which would turn the wildcard into "[::]".
    if (address == QHostAddress::AnyIPv6) return QStringLiteral("[::1]");
    if (address.protocol() == QAbstractSocket::IPv6Protocol) return '[' + address.toString() + ']';
    return address.toString();
}

bool is_get(const QHttpServerRequest& request) {
    return request.method() == QHttpServerRequest::Method::Get;
}

// An HTTP date, "Tue, 15 Dec 2026 18:38:12 GMT".
QByteArray http_date(const QDateTime& time) {
    // HTTP dates use English day and month names whatever the system's language, hence the C
    // locale.
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

std::optional<QDateTime> parse_http_date(const QByteArray& text) {
    // An absent header arrives as empty text, fails to parse and ends as nullopt, the same as a
    // malformed date.
    QDateTime time = QLocale::c().toDateTime(QString::fromLatin1(text).trimmed(),
                                             QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    if (!time.isValid()) return std::nullopt;
    // The quoted 'GMT' is matched as mere text, so the parsed time counts as local. This relabels
    // it as UTC without shifting the clock reading: 18:38:12 stays 18:38:12.
    time.setTimeSpec(Qt::UTC);
    return time;
}

// If-None-Match holds one or more entity tags, or "*".
bool matches_any_tag(const QByteArray& header, const QByteArray& etag) {
    // Splitting at commas suits the font's tag, which is hex digits in quotes. A weak tag,
    // W/"...", matches too, as a cached copy may come back with its tag in that form.
    for (const QByteArray& tag : header.split(',')) {
        const QByteArray trimmed = tag.trimmed();
        if (trimmed == "*" || trimmed == etag || trimmed == "W/" + etag) return true;
    }
    return false;
}

}  // namespace

// Members are initialised in the order the class declares them, so options must stay declared
// before code_book, which takes its lifetime from it.
LocalService::LocalService(ServiceOptions service_options, LogSink log_sink, QObject* parent)
    : QAbstractHttpServer(parent),
      options(std::move(service_options)),
      log(std::move(log_sink)),
      code_book(options.code_lifetime),
      avatar_png(png_bytes(avatar_image())) {}

// A missing font only costs a warning, while a TLS or listening failure ends the start with a
// reason in *error, which must point to a string.
bool LocalService::start(QString* error) {
    QFile font_file(options.font_file);
    if (font_file.open(QIODevice::ReadOnly)) {
        font_bytes = font_file.readAll();
        // The tag is the first 32 of the hash's 64 hex digits, with the quotes that an entity tag
        // includes. It depends on the content alone, so it survives a restart with the same font.
        font_etag =
            '"' +
            QCryptographicHash::hash(font_bytes, QCryptographicHash::Sha256).toHex().left(32) + '"';
        font_modified = QFileInfo(font_file).lastModified().toUTC();
        // HTTP dates carry whole seconds. With the fraction kept, a file changed at 12:00:00.750
        // would seem newer than the 12:00:00 a client sends back, and would never count as
        // unchanged.
        font_modified.setTime(font_modified.time().addMSecs(-font_modified.time().msec()));
    } else
        log("warning: cannot read the font file " + options.font_file + "; " + FONT_PATH +
            " answers 404");

    if (options.uses_tls() && !set_up_tls(error)) return false;

    // listen() returns the port in use, or 0 on failure. With a requested port of 0 the system
    // picks one, so the origin below is built from this result and not from the options.
    listening_port = listen(options.address, options.port);
    if (listening_port == 0) {
        *error = QStringLiteral("cannot listen on %1 port %2")
                     .arg(options.address.toString())
                     .arg(options.port);
        return false;
    }
    public_origin = options.public_origin.isEmpty() ? listening_origin() : options.public_origin;
    return true;
}

QString LocalService::listening_origin() const {
    return QStringLiteral("%1://%2:%3")
        .arg(options.uses_tls() ? "https" : "http", host_for_origin(options.address))
        .arg(listening_port);
}

bool LocalService::set_up_tls(QString* error) {
    QFile certificate_file(options.tls_certificate_file);
    QFile key_file(options.tls_key_file);
    if (!certificate_file.open(QIODevice::ReadOnly) || !key_file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the TLS certificate or key file");
        return false;
    }
    const QSslCertificate certificate(certificate_file.readAll(), QSsl::Pem);
    const QByteArray key_pem = key_file.readAll();
    // QSslKey must be told the algorithm, so RSA is tried first and EC after it. The PEM text is
    // kept in a variable because a second readAll() would find the file at its end.
    QSslKey key(key_pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) key = QSslKey(key_pem, QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull()) {
        *error = QStringLiteral("the TLS certificate or key is no PEM file Qt can use");
        return false;
    }
    sslSetup(certificate, key);
    return true;
}

// Returning true tells the base class that the request is taken care of, also where no answer is
// sent. The note stays empty unless a handler has something to add to the log line.
bool LocalService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    QString note;
    if (options.hold_font && request.url().path() == FONT_PATH) {
        // The socket stays open without an answer until the client gives up or the service ends.
        log(request_log_line(method_name(request.method()), request.url().path(), 0,
                             QStringLiteral("held, never answered")));
        return true;
    }
    QHttpServerResponse response = respond(request, &note);
    // The font may be kept by the client, which then asks whether it changed; nothing else may.
    if (!response.hasHeader(QByteArrayLiteral("Cache-Control")))
        response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    log(request_log_line(method_name(request.method()), request.url().path(),
                         static_cast<int>(response.statusCode()), note));
    response.write(makeResponder(request, socket));
    return true;
}

void LocalService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    // handleRequest answers every request itself; this is only a safety net.
    plain(Status::NotFound, "not found").write(makeResponder(request, socket));
}

// The login API and the confirm page come first because they judge the method themselves; what
// follows accepts GET alone.
QHttpServerResponse LocalService::respond(const QHttpServerRequest& request, QString* note) {
    const QString path = request.url().path();
    if (path == LOGIN_API_PATH) return login_api(request, note);
    if (path.startsWith(CONFIRM_PREFIX))
        return confirm(request, path.mid(CONFIRM_PREFIX.size()), note);

    // The path is checked before the method, so a POST to an unknown path gets 404 and a POST to
    // the font gets 405.
    const bool known = path == FONT_PATH || path == AVATAR_PATH ||
                       (path.startsWith(QR_PICTURE_PREFIX) && path.endsWith(QR_PICTURE_SUFFIX));
    if (!known) return plain(Status::NotFound, "not found");
    if (!is_get(request)) return plain(Status::MethodNotAllowed, "method not allowed");
    if (path == FONT_PATH) return font(request, note);
    if (path == AVATAR_PATH) return QHttpServerResponse(QByteArrayLiteral("image/png"), avatar_png);
    return qr_picture(path.mid(QR_PICTURE_PREFIX.size()).chopped(QR_PICTURE_SUFFIX.size()));
}

QHttpServerResponse LocalService::login_api(const QHttpServerRequest& request, QString* note) {
    const LoginApiOutcome outcome = handle_login_api({code_book, public_origin, options.nickname},
                                                     request.method(), request.body());
    *note = outcome.note;
    if (outcome.created_token && options.print_confirm_address) announce(*outcome.created_token);
    return QHttpServerResponse(outcome.reply, outcome.status);
}

QHttpServerResponse LocalService::qr_picture(const QString& token) {
    const CodeStatus status = code_book.status(token);
    if (status != CodeStatus::waiting && status != CodeStatus::scanned)
        return plain(Status::NotFound, "unknown or expired code");
    const QByteArray png = png_bytes(qr_image(public_origin + confirm_path(token)));
    if (png.isEmpty()) return plain(Status::InternalServerError, "cannot draw the QR code");
    // A phone can scan only a code that is on a screen, so the pretended scan counts from the
    // first time the picture went out: however slowly a client fetches it, it gets the picture
    // of a waiting code.
    if (options.auto_confirm && code_book.mark_shown(token)) schedule_auto_confirm(token);
    return QHttpServerResponse(QByteArrayLiteral("image/png"), png);
}

// GET already changes state: opening the page counts as the scan. POST completes the login, and
// sending it again for a live code shows the done page once more. A token that neither branch
// accepts falls through to the 404 page.
QHttpServerResponse LocalService::confirm(const QHttpServerRequest& request, const QString& token,
                                          QString* note) {
    const auto method = request.method();
    if (method == QHttpServerRequest::Method::Get) {
        if (code_book.mark_scanned(token)) {
            *note = QStringLiteral("confirm page opened: scanned");
            return QHttpServerResponse(HTML_TYPE,
                                       confirm_page(options.nickname, confirm_path(token)));
        }
        // mark_scanned() also refuses a finished code, so reloading the page after the login has
        // to be told apart from an expired code here.
        if (code_book.status(token) == CodeStatus::done) {
            *note = QStringLiteral("confirm page opened: already done");
            return QHttpServerResponse(HTML_TYPE, done_page(options.nickname));
        }
    } else if (method == QHttpServerRequest::Method::Post) {
        if (code_book.confirm(token)) {
            *note = QStringLiteral("confirmed: done");
            return QHttpServerResponse(HTML_TYPE, done_page(options.nickname));
        }
    } else {
        return plain(Status::MethodNotAllowed, "method not allowed");
    }
    *note = QStringLiteral("unknown or expired code");
    return QHttpServerResponse(HTML_TYPE, invalid_code_page(), Status::NotFound);
}

QHttpServerResponse LocalService::font(const QHttpServerRequest& request, QString* note) const {
    if (font_bytes.isEmpty()) return plain(Status::NotFound, "no font file");
    // If-None-Match decides when present; If-Modified-Since only without it.
    const QByteArray none_match = request.value(QByteArrayLiteral("If-None-Match"));
    const auto modified_since =
        parse_http_date(request.value(QByteArrayLiteral("If-Modified-Since")));
    // A tag that does not match sends the whole font even if the date would say unchanged. With
    // neither header usable, modified_since is empty and the font is sent too.
    const bool unchanged = !none_match.isEmpty()
                               ? matches_any_tag(none_match, font_etag)
                               : modified_since && font_modified <= *modified_since;
    QHttpServerResponse response =
        unchanged ? QHttpServerResponse(Status::NotModified)
                  : QHttpServerResponse(QByteArrayLiteral("font/ttf"), font_bytes);
    if (unchanged) *note = QStringLiteral("font unchanged");
    response.setHeader(QByteArrayLiteral("ETag"), font_etag);
    response.setHeader(QByteArrayLiteral("Last-Modified"), http_date(font_modified));
    // "no-cache" lets the client keep its copy but makes it ask before each use. Setting it here
    // also keeps handleRequest() from adding "no-store".
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    return response;
}

// Both timers count from now: delays of 2 s and 3 s scan at 2 s and confirm at 5 s. Passing this
// as context drops them if the service is destroyed first, and the token is captured by value
// because the caller's string may be gone by then.
void LocalService::schedule_auto_confirm(const QString& token) {
    QTimer::singleShot(options.scan_delay, this, [this, token] {
        if (code_book.mark_scanned(token)) log(QStringLiteral("auto-confirm: code scanned"));
    });
    QTimer::singleShot(options.scan_delay + options.confirm_delay, this, [this, token] {
        // Requiring the scanned state skips a code that someone has confirmed by hand meanwhile or
        // that has expired.
        if (code_book.status(token) == CodeStatus::scanned && code_book.confirm(token))
            log(QStringLiteral("auto-confirm: login confirmed"));
    });
}

void LocalService::announce(const QString& token) {
    // Deliberately shows the token: this is how a person without a phone reaches the page.
    log("new code; confirm it in a browser: " + public_origin + confirm_path(token));
}

}  // namespace zavlo::local_service
