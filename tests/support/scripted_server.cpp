/*
 * Runs a scripted HTTP or HTTPS server for tests on a thread of its own. The engine on that thread
 * accepts connections, gathers bytes until a whole request is there, and asks the shared script
 * for the reply. It writes that reply at once, in a trickle or with generated filler, or parks the
 * socket until the test releases it. Both threads reach the script under its mutex, while work on
 * sockets stays on the server's thread, so releases cross over as blocking calls. The constructor
 * returns after the listen attempt, when the port is settled.
 */
#include "scripted_server.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "tls_fixtures.h"

namespace zavlo::test {

namespace {

// Bounds wait_for_requests(). A condition that is met ends the wait early, so only a failed
// expectation takes this long.
constexpr std::chrono::seconds WAIT_SAFETY{30};

// An endless body gets no Content-Length, which leaves the close of the connection as its only
// end.
QByteArray response_head(const ScriptedReply& reply) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    if (!reply.content_type.isEmpty()) head += "Content-Type: " + reply.content_type + "\r\n";
    if (!reply.generated) {
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    } else if (*reply.generated != ScriptedReply::ENDLESS) {
        head +=
            "Content-Length: " + QByteArray::number(reply.body.size() + *reply.generated) + "\r\n";
    }
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

// Empty when the body is not a JSON object or has no string under "action".
QString action_of(const RecordedRequest& request) {
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    return body.value(QStringLiteral("action")).toString();
}

// "/api#login" matches path "/api" with the action "login". A route without '#' compares the path
// alone, so "/api" matches that request too.
bool on_route(const RecordedRequest& request, const QByteArray& route) {
    if (route.isEmpty()) return true;
    const qsizetype hash = route.indexOf('#');
    if (hash < 0) return request.path == route;
    return request.path == route.left(hash) &&
           action_of(request) == QString::fromUtf8(route.mid(hash + 1));
}

// The request at the front of `buffer` once all of it has arrived.
std::optional<RecordedRequest> complete_request(const QByteArray& buffer) {
    const qsizetype head_end = buffer.indexOf("\r\n\r\n");
    if (head_end < 0) return std::nullopt;
    RecordedRequest request;
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() takes off. value() gives an
    // empty string past the end, so a short start line yields empty fields instead of an access
    // out of range.
    const QList<QByteArray> lines = buffer.left(head_end).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.path = start.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    // With the blank line at 100 and a length of 20, the request needs 100 + 4 + 20 = 124 bytes.
    // Until then the caller gets nothing and tries again with a longer buffer. Without a
    // Content-Length the request ends at the blank line.
    const qsizetype total = head_end + 4 + length;
    if (buffer.size() < total) return std::nullopt;
    request.body = buffer.mid(head_end + 4, length);
    request.raw = buffer.left(total);
    request.received = std::chrono::steady_clock::now();
    return request;
}

}  // namespace

// The factories name only the fields they set; the others keep the defaults of the struct.
ScriptedReply ScriptedReply::json(const QByteArray& body, int status) {
    return {.status = status, .body = body};
}

ScriptedReply ScriptedReply::bytes(const QByteArray& body, const QByteArray& type, int status,
                                   const Headers& headers) {
    return {.status = status, .body = body, .content_type = type, .headers = headers};
}

// Nothing of this reply is sent: it parks the socket, and the reply given at the release is what
// the client gets.
ScriptedReply ScriptedReply::held() {
    return {.hold = true};
}

ScriptedReply ScriptedReply::trickled(const QByteArray& body, const QByteArray& type,
                                      std::chrono::milliseconds interval) {
    return {.body = body, .content_type = type, .trickle = interval};
}

// `size` counts only the filler after `start`. With 10 bytes of `start` and a size of 1000 the
// body has 1010, so a size equal to a limit passes that limit as soon as `start` is not empty.
ScriptedReply ScriptedReply::generated_body(qint64 size, const QByteArray& type,
                                            const QByteArray& start) {
    return {.body = start, .content_type = type, .generated = size};
}

ScriptedReply ScriptedReply::exact(const QByteArray& bytes) {
    return {.raw = bytes};
}

// The connection stays open after the bytes, so a client that expects more keeps waiting until it
// gives up.
ScriptedReply ScriptedReply::exact_then_stall(const QByteArray& bytes) {
    return {.raw = bytes, .stall_after = true};
}

QByteArray ScriptedReply::response() const {
    return raw ? *raw : response_head(*this) + body;
}

// When a header was sent more than once, the first one counts.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// What the test scripts and what the server records, shared by both threads. Standard
// primitives rather than Qt's: ThreadSanitizer sees through them.
struct ScriptedServer::Script {
    mutable std::mutex mutex;
    // Signals both the end of the start and each new request, so waiters must check their own
    // condition when woken.
    mutable std::condition_variable changed;
    // Kept apart from `port`, since a port of 0 also stands for a failed listen.
    bool started = false;
    quint16 port = 0;
    int connections = 0;
    QHash<QByteArray, ScriptedReply> defaults;
    QHash<QByteArray, std::deque<ScriptedReply>> queues;
    // Filled and emptied on the server's thread only; the test's thread reads the sizes.
    QHash<QByteArray, QList<QPointer<QTcpSocket>>> held;
    QList<RecordedRequest> records;

    // "path#action" when the request's JSON body names an action and that route is scripted,
    // else the path.
    QByteArray route_of(const RecordedRequest& request) const {
        const QString action = action_of(request);
        if (!action.isEmpty()) {
            const QByteArray route = request.path + '#' + action.toUtf8();
            // A used-up queue stays in the hash as an empty one. Its route therefore still counts
            // as scripted: without a default it then gets the 404, not the replies of the plain
            // path.
            if (defaults.contains(route) || queues.contains(route)) return route;
        }
        return request.path;
    }

    // Records the request and picks its reply; a held one keeps `socket` under its route.
    ScriptedReply take(const RecordedRequest& request, QTcpSocket* socket) {
        // Recording, choosing and parking share one lock. A test woken by the new record can go on
        // only after it is released, so held_count() already includes the request by then.
        std::lock_guard lock(mutex);
        records.append(request);
        changed.notify_all();
        const QByteArray route = route_of(request);
        ScriptedReply reply = ScriptedReply::bytes("not found", "text/plain", 404);
        auto queue = queues.find(route);
        if (queue != queues.end() && !queue->empty()) {
            reply = queue->front();
            queue->pop_front();
        } else if (defaults.contains(route)) {
            reply = defaults.value(route);
        }
        // The key is the route that matched, so a request scripted as "/api#check" must be
        // released under that name, not "/api". Appending keeps the order of arrival, on which
        // Oldest and Newest rely.
        if (reply.hold) held[route].append(socket);
        return reply;
    }
};

// Lives on the server's thread: accepts, reads, answers.
class ScriptedServer::Engine : public QTcpServer {
  public:
    Engine(ServerTls tls, Script* script) : tls_(tls), script_(script) {}

    // Must run on the server's thread, where the sockets live. Without `which` it answers all that
    // is held on the route; with nothing held it does nothing.
    void release(const QByteArray& route, const ScriptedReply& reply, std::optional<Which> which) {
        QList<QPointer<QTcpSocket>> sockets;
        {
            std::lock_guard lock(script_->mutex);
            auto held = script_->held.find(route);
            if (held == script_->held.end() || held->isEmpty()) return;
            if (!which) {
                sockets = std::exchange(*held, {});
            } else {
                sockets.append(*which == Which::Newest ? held->takeLast() : held->takeFirst());
            }
        }
        // The answers are written after the lock is dropped, so no socket work runs while the
        // test's thread may be waiting for the mutex.
        for (const QPointer<QTcpSocket>& socket : sockets) {
            // Null when the client has hung up meanwhile and its socket was deleted.
            if (socket) answer(socket, reply);
        }
    }

  protected:
    void incomingConnection(qintptr descriptor) override {
        {
            std::lock_guard lock(script_->mutex);
            // Counted before a byte is read, so a connection that never sends a request counts as
            // well.
            ++script_->connections;
        }
        if (tls_ == ServerTls::NeverHandshakes) {
            // Nothing reads from this socket or writes to it, so a TLS client waits in its
            // handshake. As a child of the engine it lives no longer than the engine.
            auto* silent = new QTcpSocket(this);
            silent->setSocketDescriptor(descriptor);
            return;
        }
        QTcpSocket* socket = tls_ == ServerTls::None ? new QTcpSocket(this) : new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        // `buffer` and `answered` belong to this one connection and last between signals, so a
        // request may arrive in pieces. For a TLS socket the signal tells of decrypted data, which
        // lets both kinds share the code.
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, buffer = QByteArray(), answered = false]() mutable {
                    if (answered) {
                        socket->readAll();
                        return;
                    }
                    buffer += socket->readAll();
                    const std::optional<RecordedRequest> request = complete_request(buffer);
                    if (!request) return;
                    // Set for a held request too: one connection gives one record, and later bytes
                    // are read and dropped.
                    answered = true;
                    const ScriptedReply reply = script_->take(*request, socket);
                    if (!reply.hold) answer(socket, reply);
                });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (auto* tls_socket = qobject_cast<QSslSocket*>(socket)) start_tls(tls_socket);
    }

  private:
    void start_tls(QSslSocket* socket) const {
        // None and NeverHandshakes do not get this far, so what remains takes the trusted
        // identity.
        const ServerIdentity identity = tls_ == ServerTls::WrongHost   ? ServerIdentity::WrongHost
                                        : tls_ == ServerTls::Untrusted ? ServerIdentity::Untrusted
                                                                       : ServerIdentity::Trusted;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(server_certificate(identity));
        config.setPrivateKey(server_key(identity));
        // The server asks the client for no certificate.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->setSslConfiguration(config);
        socket->startServerEncryption();
    }

    // Raw bytes win over generated filler, and filler over a trickle. A raw reply goes out in one
    // write even if an interval is set.
    static void answer(QTcpSocket* socket, const ScriptedReply& reply) {
        const auto finish = [socket, stall = reply.stall_after] {
            // disconnectFromHost() waits until pending data is written, so it may directly follow
            // a write.
            if (!stall) socket->disconnectFromHost();
        };
        if (reply.generated && !reply.raw) {
            socket->write(response_head(reply) + reply.body);
            send_generated(socket, *reply.generated, finish);
            return;
        }
        if (reply.raw || reply.trickle <= std::chrono::milliseconds::zero()) {
            socket->write(reply.response());
            finish();
            return;
        }
        socket->write(response_head(reply));
        // The timer is the socket's child, so a client that gives up ends the trickle too.
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket,
                         [socket, timer, finish, body = reply.body, sent = qsizetype(0)]() mutable {
                             // At 100 ms, "abc" goes out at about 100, 200 and 300 ms, and the
                             // tick at 400 ms finishes.
                             if (sent == body.size()) {
                                 timer->stop();
                                 finish();
                                 return;
                             }
                             socket->write(body.mid(sent++, 1));
                         });
        timer->start(reply.trickle);
    }

    // Keeps a few chunks of filler queued on the socket, topping them up as the client reads.
    // A TLS socket encrypts what it is given at once, so its queue is the encrypted bytes.
    template <class Finish>
    static void send_generated(QTcpSocket* socket, qint64 size, Finish finish) {
        static const QByteArray chunk(64 * 1024, ' ');
        auto* tls = qobject_cast<QSslSocket*>(socket);
        const auto queued = [socket, tls] {
            return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
        };
        struct Left {
            qint64 bytes;
            bool closed = false;
        };
        // Shared because the lambda is copied into up to two connections, and the copies must
        // count down the same number.
        auto left = std::make_shared<Left>(Left{size});
        const auto top_up = [socket, queued, left, finish] {
            // Fills up to about 4 * 65536 = 262144 queued bytes, so even an endless body takes
            // little memory. A size of 100000 goes out as 65536 and 34464 bytes. `closed` keeps
            // later signals, which still come while the rest is flushed, from finishing again.
            while (!left->closed && queued() < 4 * chunk.size()) {
                if (left->bytes == 0) {
                    left->closed = true;  // close once, after the rest is flushed
                    finish();
                    return;
                }
                const qint64 part = left->bytes == ScriptedReply::ENDLESS
                                        ? chunk.size()
                                        : std::min<qint64>(left->bytes, chunk.size());
                socket->write(chunk.constData(), part);
                if (left->bytes != ScriptedReply::ENDLESS) left->bytes -= part;
            }
        };
        QObject::connect(socket, &QIODevice::bytesWritten, socket, top_up);
        if (tls) QObject::connect(tls, &QSslSocket::encryptedBytesWritten, socket, top_up);
        // The first filling starts the cycle; from then on the signals of written bytes drive it.
        top_up();
    }

    ServerTls tls_;
    Script* script_;
};

ScriptedServer::ScriptedServer() : ScriptedServer(Options{}) {}

ScriptedServer::ScriptedServer(Options options)
    : tls_(options.tls), script_(std::make_unique<Script>()), thread_(std::make_unique<QThread>()) {
    // Created without a parent, since an object with one cannot be moved to another thread.
    engine_ = new Engine(options.tls, script_.get());
    engine_->moveToThread(thread_.get());
    // The engine and its sockets are deleted on their own thread as it finishes.
    QObject::connect(thread_.get(), &QThread::finished, engine_, &QObject::deleteLater);
    thread_->start();
    // Queued to the engine's thread and run once its event loop is up, because a server must
    // listen on the thread it lives on.
    QMetaObject::invokeMethod(engine_, [engine = engine_, script = script_.get(), options] {
        const bool ok = engine->listen(QHostAddress::LocalHost, options.port);
        std::lock_guard lock(script->mutex);
        script->port = ok ? engine->serverPort() : 0;
        script->started = true;
        script->changed.notify_all();
    });
    std::unique_lock lock(script_->mutex);
    script_->changed.wait(lock, [this] { return script_->started; });
    port_ = script_->port;
}

ScriptedServer::~ScriptedServer() {
    // The wait lets the engine go before the script it points to is freed, and a QThread must not
    // be destroyed while running.
    thread_->quit();
    thread_->wait();
}

QString ScriptedServer::origin() const {
    const QString scheme =
        tls_ == ServerTls::None ? QStringLiteral("http") : QStringLiteral("https");
    return scheme + QStringLiteral("://127.0.0.1:") + QString::number(port_);
}

void ScriptedServer::set_default(const QByteArray& route, const ScriptedReply& reply) {
    std::lock_guard lock(script_->mutex);
    script_->defaults[route] = reply;
}

void ScriptedServer::enqueue(const QByteArray& route, const ScriptedReply& reply) {
    std::lock_guard lock(script_->mutex);
    script_->queues[route].push_back(reply);
}

// Blocks until the engine has handled the release, so the replies are already handed to their
// sockets on return; a trickle or filler may still be going on.
void ScriptedServer::release_held(const QByteArray& route, const ScriptedReply& reply) {
    QMetaObject::invokeMethod(
        engine_, [engine = engine_, route, reply] { engine->release(route, reply, std::nullopt); },
        Qt::BlockingQueuedConnection);
}

void ScriptedServer::release_one_held(const QByteArray& route, const ScriptedReply& reply,
                                      Which which) {
    QMetaObject::invokeMethod(
        engine_, [engine = engine_, route, reply, which] { engine->release(route, reply, which); },
        Qt::BlockingQueuedConnection);
}

QList<RecordedRequest> ScriptedServer::requests(const QByteArray& route) const {
    std::lock_guard lock(script_->mutex);
    QList<RecordedRequest> result;
    for (const RecordedRequest& request : std::as_const(script_->records)) {
        if (on_route(request, route)) result.append(request);
    }
    return result;
}

int ScriptedServer::connection_count() const {
    std::lock_guard lock(script_->mutex);
    return script_->connections;
}

int ScriptedServer::count(const QByteArray& route) const {
    return int(requests(route).size());
}

// Looks up the exact key, unlike count(): requests held under "/api#check" do not show under
// "/api".
int ScriptedServer::held_count(const QByteArray& route) const {
    std::lock_guard lock(script_->mutex);
    const auto held = script_->held.constFind(route);
    return held == script_->held.cend() ? 0 : int(held->size());
}

// Clears the records alone; scripted replies, held sockets and the connection count stay.
void ScriptedServer::clear_requests() {
    std::lock_guard lock(script_->mutex);
    script_->records.clear();
}

// `count` is the total recorded since the last clear, not the number of new ones: with two there
// already, waiting for the next takes 3. False means the time ran out.
bool ScriptedServer::wait_for_requests(int count, const QByteArray& route) const {
    std::unique_lock lock(script_->mutex);
    return script_->changed.wait_for(lock, WAIT_SAFETY, [&] {
        return std::count_if(script_->records.cbegin(), script_->records.cend(),
                             [&](const RecordedRequest& r) { return on_route(r, route); }) >= count;
    });
}

// Port 0 lets the system pick a free port. Closing the probe leaves nothing listening there, so
// that a connection is refused.
quint16 unused_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) qFatal("cannot find a free port");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace zavlo::test
