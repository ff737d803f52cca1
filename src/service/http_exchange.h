#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

#include "service/body_limits.h"

namespace zavlo {

// One blocking HTTP(S) exchange, the transport under both the service client and the fetches.
struct HttpExchange {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    // POST with `body` when set, GET without a body otherwise.
    bool post = false;
    QByteArray body;
    // Longest wait without progress: connecting, the TLS handshake, and each wait for data.
    std::chrono::milliseconds timeout{15000};
    // Longest the whole exchange may take, redirects included, however steadily data arrives.
    // Unset: no limit beyond `timeout`.
    std::optional<std::chrono::milliseconds> overall_limit;
    // Most body bytes read: a reply that declares or sends more is cut off as it arrives, and
    // ends as a broken transfer (body_complete false). Each caller sets the cap of what it
    // fetches (service/body_limits.h).
    qint64 max_body_bytes = SERVICE_REPLY_MAX_BYTES;
    // When set, asked before every connection (the first address and each redirect) with the
    // address and the one network address the connection would go to: a host name is resolved
    // here, and the connection goes to the address that was allowed, never to a fresh lookup, so
    // a name cannot point elsewhere between the check and the connection. The first allowed
    // address of a name is used; none allowed ends the exchange as NotDelivered, nothing sent.
    std::function<bool(const QUrl& url, const QHostAddress& address)> may_connect;
};

struct HttpOutcome {
    enum class Stage {
        Unusable,      // the address cannot be used (invalid, or not http/https)
        NotDelivered,  // no name, refused, timed out or failed before the request was sent
        NoReply,       // the request went out but no reply head came, or the wait was cancelled
        Replied,       // a status line and headers arrived (of the last address, after redirects)
    };
    Stage stage = Stage::Unusable;
    int status = 0;
    QByteArray body;
    // True when the body arrived whole; false when the connection broke or stalled mid-body.
    bool body_complete = false;
    // The reply's headers as they came, for a reply that arrived.
    QList<QPair<QByteArray, QByteArray>> headers;

    bool is_success_status() const { return status >= 200 && status <= 299; }
    // The value of a reply header, its name matched without case; empty when absent.
    QByteArray header(const QByteArray& name) const;
};

// Blocks the calling thread, which must have a Qt event dispatcher (any QThread, or the GUI
// thread). Redirects are followed as redirect_target() decides. A worker thread that is asked to
// stop (QThread::requestInterruption) aborts the exchange within a fraction of a second; the
// outcome is then NoReply. An exchange cut off at its overall limit ends as if one of its network
// waits had timed out.
HttpOutcome perform_exchange(const HttpExchange& exchange);

}  // namespace zavlo
