#include "service/http_exchange.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

#include "service/http_address.h"
#include "service/one_shot_body.h"

namespace zavlo {

namespace {

// How often a blocked exchange looks whether its thread was asked to stop.
constexpr int INTERRUPTION_POLL_MS = 50;

void use_system_proxy_settings() {
    static std::once_flag once;
    std::call_once(once, [] { QNetworkProxyFactory::setUseSystemConfiguration(true); });
}

// Errors that Qt derives from a complete reply's status code; the body that came with them is
// whole. Every other error means the transfer broke off.
bool is_status_error(QNetworkReply::NetworkError error, int status) {
    switch (error) {
        case QNetworkReply::NoError:
        case QNetworkReply::ContentAccessDenied:
        case QNetworkReply::ContentOperationNotPermittedError:
        case QNetworkReply::ContentNotFoundError:
        case QNetworkReply::AuthenticationRequiredError:
        case QNetworkReply::ContentConflictError:
        case QNetworkReply::ContentGoneError:
        case QNetworkReply::UnknownContentError:
        case QNetworkReply::ProtocolInvalidOperationError:
        case QNetworkReply::InternalServerError:
        case QNetworkReply::OperationNotImplementedError:
        case QNetworkReply::ServiceUnavailableError:
        case QNetworkReply::UnknownServerError:
            return true;
        case QNetworkReply::ProxyAuthenticationRequiredError:
            // A 407 from the server itself, not from a proxy on the way.
            return status == 407;
        default:
            return false;
    }
}

// Failures that can only happen before the request leaves this machine.
bool is_delivery_error(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
        case QNetworkReply::UnknownProxyError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return true;
        default:
            return false;
    }
}

QNetworkRequest make_request(const HttpExchange& exchange, const QUrl& url,
                             const std::optional<QHostAddress>& pinned) {
    QNetworkRequest request(url);
    // An address in the URL is the address already; a name is replaced by the one it was found
    // at.
    if (pinned && QHostAddress(url.host()).isNull()) {
        // Connect to the address that was checked; the server still sees the name, in the Host
        // header, in the TLS server name and in the certificate check.
        QUrl to_address = url;
        to_address.setHost(pinned->toString());
        request.setUrl(to_address);
        QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
        if (url.port() != -1) host += ':' + QByteArray::number(url.port());
        request.setRawHeader("Host", host);
        request.setPeerVerifyName(url.host());
    }
    for (const auto& [name, value] : exchange.headers) request.setRawHeader(name, value);
    // Qt reads 0 as "no time-out"; every wait here has one.
    const auto timeout_ms = std::clamp<std::chrono::milliseconds::rep>(
        exchange.timeout.count(), 1, std::numeric_limits<int>::max());
    request.setTransferTimeout(static_cast<int>(timeout_ms));
    // Plain HTTP/1.1 on a connection of this exchange's own.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Redirects are followed here, not by Qt, which would repeat a POST as a GET without its
    // body and could not send a one-shot body again.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Nothing is kept from one exchange to the next. (The manager has no cache; AlwaysNetwork
    // would only add no-cache headers to the request.)
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The default configuration trusts the system's roots; certificate chain and host name
    // are always checked. Only a TLS connection needs it: making it loads the system's trusted
    // roots, seconds of work on a busy machine (and under Wine, which imports them each start),
    // which a plain-HTTP exchange would pay for nothing.
    if (url.scheme() == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }
    return request;
}

// Runs `loop` until it is quit, the wait times out, the deadline passes or the thread is asked
// to stop; false in the three last cases.
bool run_bounded(QEventLoop& loop, const HttpExchange& exchange, const QDeadlineTimer& deadline) {
    QThread* const thread = QThread::currentThread();
    bool ended = true;
    QTimer poll;
    poll.setInterval(INTERRUPTION_POLL_MS);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (thread->isInterruptionRequested()) {
            ended = false;
            loop.quit();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        ended = false;
        loop.quit();
    });
    auto wait = exchange.timeout;
    if (!deadline.isForever()) {
        wait = std::min(
            wait, std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
    }
    limit.start(wait);
    poll.start();
    loop.exec();
    return ended;
}

// The first address of the hop's host that the exchange's may_connect allows; nothing when none
// is, or when the name does not resolve in time.
std::optional<QHostAddress> allowed_address(const HttpExchange& exchange, const QUrl& url,
                                            const QDeadlineTimer& deadline) {
    const QHostAddress literal(url.host());
    if (!literal.isNull()) {
        if (exchange.may_connect(url, literal)) return literal;
        return std::nullopt;
    }
    QEventLoop loop;
    QList<QHostAddress> addresses;
    const int lookup = QHostInfo::lookupHost(url.host(), &loop, [&](const QHostInfo& info) {
        addresses = info.addresses();
        loop.quit();
    });
    if (!run_bounded(loop, exchange, deadline)) {
        QHostInfo::abortHostLookup(lookup);
        return std::nullopt;
    }
    for (const QHostAddress& address : std::as_const(addresses)) {
        if (exchange.may_connect(url, address)) return address;
    }
    return std::nullopt;
}

struct Hop {
    HttpOutcome outcome;
    QByteArray location;  // the Location header of the reply, if any
};

// One request to `url`, without following redirects.
Hop perform_hop(const HttpExchange& exchange, const QUrl& url, const QDeadlineTimer& deadline) {
    Hop hop;
    HttpOutcome& outcome = hop.outcome;
    QThread* const thread = QThread::currentThread();
    if (thread->isInterruptionRequested()) {
        outcome.stage = HttpOutcome::Stage::NoReply;
        return hop;
    }

    std::optional<QHostAddress> pinned;
    if (exchange.may_connect) {
        pinned = allowed_address(exchange, url, deadline);
        if (!pinned) {
            outcome.stage = thread->isInterruptionRequested() ? HttpOutcome::Stage::NoReply
                                                              : HttpOutcome::Stage::NotDelivered;
            return hop;
        }
    }

    // A manager of its own per request: no connection, cookie or TLS session is shared.
    QNetworkAccessManager manager;
    manager.setAutoDeleteReplies(false);
    const QNetworkRequest request = make_request(exchange, url, pinned);
    // A POST body that Qt cannot rewind: the request goes out once, never a second time.
    OneShotBody body(exchange.body);
    std::unique_ptr<QNetworkReply> reply(exchange.post ? manager.post(request, &body)
                                                       : manager.get(request));

    bool request_sent = false;
    bool interrupted = false;
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &loop,
                     [&request_sent] { request_sent = true; });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The body is taken as it arrives, so Qt never buffers more than one read's worth, and cut
    // off as soon as it is known to be too long: by its declared length, or by what came.
    QByteArray received;
    bool too_large = false;
    const qint64 max_body = std::max<qint64>(exchange.max_body_bytes, 0);
    const auto take_body = [&] {
        if (too_large || !reply->isOpen()) return;
        // No more than is there: read() sets aside as much room as it is asked for.
        const qint64 wanted = std::min(reply->bytesAvailable(), max_body + 1 - received.size());
        if (wanted > 0) received += reply->read(wanted);
        if (received.size() > max_body) {
            too_large = true;
            reply->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!too_large && length.isValid() && length.toLongLong() > max_body) {
            too_large = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take_body);
    QTimer interruption_poll;
    interruption_poll.setInterval(INTERRUPTION_POLL_MS);
    QObject::connect(&interruption_poll, &QTimer::timeout, &loop, [&] {
        if (thread->isInterruptionRequested() && !interrupted) {
            interrupted = true;
            reply->abort();
        }
    });
    // The overall limit cuts the request off as a stalled wait would be. Precise: a coarse timer
    // may fire a twentieth early.
    QTimer overall_limit;
    overall_limit.setSingleShot(true);
    overall_limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&overall_limit, &QTimer::timeout, &loop, [&reply] { reply->abort(); });
    if (!deadline.isForever()) {
        overall_limit.start(
            std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
    }
    interruption_poll.start();
    if (!reply->isFinished()) loop.exec();
    interruption_poll.stop();
    overall_limit.stop();
    take_body();  // whatever came with the end

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (interrupted) {
        outcome.stage = HttpOutcome::Stage::NoReply;
    } else if (status.isValid() && status.toInt() > 0) {
        outcome.stage = HttpOutcome::Stage::Replied;
        outcome.status = status.toInt();
        outcome.body_complete = !too_large && is_status_error(error, outcome.status);
        // A reply that broke off is closed; its partial body is of no use.
        if (outcome.body_complete) outcome.body = std::move(received);
        hop.location = reply->rawHeader("Location");
        for (const auto& [name, value] : reply->rawHeaderPairs())
            outcome.headers.append({name, value});
    } else if (is_delivery_error(error) || !request_sent) {
        outcome.stage = HttpOutcome::Stage::NotDelivered;
    } else {
        outcome.stage = HttpOutcome::Stage::NoReply;
    }
    return hop;
}

}  // namespace

QByteArray HttpOutcome::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

HttpOutcome perform_exchange(const HttpExchange& exchange) {
    if (!is_usable_address(exchange.url)) return {};
    use_system_proxy_settings();
    const QDeadlineTimer deadline = exchange.overall_limit
                                        ? QDeadlineTimer(*exchange.overall_limit, Qt::PreciseTimer)
                                        : QDeadlineTimer(QDeadlineTimer::Forever);
    QUrl url = exchange.url;
    for (int redirects = 0;; ++redirects) {
        Hop hop = perform_hop(exchange, url, deadline);
        if (hop.outcome.stage != HttpOutcome::Stage::Replied || redirects == MAX_REDIRECTS)
            return std::move(hop.outcome);
        const std::optional<QUrl> next =
            redirect_target(url, hop.outcome.status, hop.location, exchange.post);
        if (!next) return std::move(hop.outcome);
        url = *next;
    }
}

}  // namespace zavlo
