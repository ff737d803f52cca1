/*
 * Answers HTTP requests from a script that the test can change while the server runs. The outer
 * class forwards to an Engine on a second thread: script and record access happens on the caller's
 * thread under a mutex, while listening and releasing are posted to the engine's thread because
 * they touch sockets. A request is gathered until complete, recorded, matched to a route, then
 * answered or parked until a release names the same route.
 */
#include "scripted_server.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>

namespace zavlo::testing {

ScriptedReply ScriptedReply::json(const QByteArray& body, int status) {
    return {status, body, "application/json", false, {}};
}

ScriptedReply ScriptedReply::bytes(const QByteArray& body, const QByteArray& type, int status) {
    return {status, body, type, false, {}};
}

ScriptedReply ScriptedReply::held() {
    return {200, {}, {}, true, {}};
}

ScriptedReply ScriptedReply::trickled(const QByteArray& body, const QByteArray& type,
                                      std::chrono::milliseconds interval) {
    return {200, body, type, false, interval};
}

QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// Everything below runs on the server's thread, except the locked script and record access.
class ScriptedServer::Engine : public QObject {
  public:
    // Must run on the engine's thread, so that the QTcpServer and its sockets belong to that event
    // loop. Returns the port really bound, also when 0 asked for any, and 0 when listening failed.
    quint16 listen(quint16 port) {
        server_ = new QTcpServer(this);
        if (!server_->listen(QHostAddress::LocalHost, port)) return 0;
        connect(server_, &QTcpServer::newConnection, this, &Engine::accept);
        return server_->serverPort();
    }

    void set_default(const QByteArray& path, const ScriptedReply& reply) {
        QMutexLocker lock(&mutex_);
        defaults_[path] = reply;
    }
    void enqueue(const QByteArray& path, const ScriptedReply& reply) {
        QMutexLocker lock(&mutex_);
        queues_[path].push_back(reply);
    }
    // An empty path returns every record. "/a#check" is split into "/a" and "check", and the
    // action is compared with the request's body whether or not that route was ever scripted.
    QList<RecordedRequest> requests(const QByteArray& path) const {
        QMutexLocker lock(&mutex_);
        QList<RecordedRequest> result;
        const qsizetype hash = path.indexOf('#');
        const QByteArray plain = hash < 0 ? path : path.left(hash);
        const QString action = hash < 0 ? QString() : QString::fromUtf8(path.mid(hash + 1));
        for (const RecordedRequest& request : records_) {
            if (!path.isEmpty() && request.path != plain) continue;
            if (!action.isEmpty() && action_of(request) != action) continue;
            result.append(request);
        }
        return result;
    }
    // Looks up the exact route the request was parked under, without splitting at '#'. A client
    // that has gone still counts until a release removes its entry.
    int held_count(const QByteArray& path) const {
        QMutexLocker lock(&mutex_);
        return int(held_.value(path).size());
    }
    void clear_requests() {
        QMutexLocker lock(&mutex_);
        records_.clear();
    }

    // Runs on the server's thread.
    void release_held(const QByteArray& path, const ScriptedReply& reply) {
        QList<QPointer<QTcpSocket>> sockets;
        {
            // The list is taken under the lock and answered after it, which keeps socket work out
            // of the lock. A request parked later waits for the next release.
            QMutexLocker lock(&mutex_);
            sockets = held_.take(path);
        }
        for (const auto& socket : sockets) {
            if (socket) answer(socket, reply);
        }
    }

    void release_one_held(const QByteArray& path, const ScriptedReply& reply, bool newest) {
        QPointer<QTcpSocket> socket;
        {
            QMutexLocker lock(&mutex_);
            auto held = held_.find(path);
            if (held == held_.end() || held->isEmpty()) return;
            // Requests are appended as they arrive, so the first is the oldest. The entry is used
            // up even if its client has gone.
            socket = newest ? held->takeLast() : held->takeFirst();
        }
        if (socket) answer(socket, reply);
    }

  private:
    void accept() {
        // One newConnection signal may stand for several waiting connections.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Runs again as more bytes arrive and parses from the start until the request is whole. A head
    // of 100 bytes with Content-Length 20 needs 100 + 4 + 20 = 124 bytes; without that header the
    // body counts as empty.
    void read(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype head_end = buffer.indexOf("\r\n\r\n");
        if (head_end < 0) return;
        RecordedRequest request;
        const QList<QByteArray> lines = buffer.left(head_end).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        request.path = start.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0) continue;
            const QByteArray key = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({key, value});
            if (key.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        if (buffer.size() < head_end + 4 + length) return;  // body not complete yet
        request.body = buffer.mid(head_end + 4, length);
        request.received = std::chrono::steady_clock::now();
        // Ends the life of the buffer reference, so the body is copied out before. It also keeps a
        // later socket at the same address from inheriting these bytes.
        buffers_.remove(socket);
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

        ScriptedReply reply{404, "not found", "text/plain", false, {}};
        {
            // Recording, choosing the reply and parking share one lock, so a test that sees a held
            // request in requests() finds it in held_count() too.
            QMutexLocker lock(&mutex_);
            records_.append(request);
            const QByteArray key = route_of(request);
            // A used-up queue stays in the map and its route still counts as scripted: once
            // "/a#check" has an empty queue and no default, its requests get 404, not the default
            // of "/a".
            auto queue = queues_.find(key);
            if (queue != queues_.end() && !queue->empty()) {
                reply = queue->front();
                queue->pop_front();
            } else if (defaults_.contains(key)) {
                reply = defaults_.value(key);
            }
            if (reply.hold) {
                held_[key].append(socket);
                return;
            }
        }
        answer(socket, reply);
    }

    static QString action_of(const RecordedRequest& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        return body.value(QStringLiteral("action")).toString();
    }

    // "path#action" when the body is a JSON object with a text `action` and that route is
    // scripted, else the path.
    QByteArray route_of(const RecordedRequest& request) const {
        // The caller must hold mutex_: both maps are read here, and locking a non-recursive QMutex
        // again would deadlock.
        const QString action = action_of(request);
        if (!action.isEmpty()) {
            const QByteArray key = request.path + '#' + action.toUtf8();
            if (defaults_.contains(key) || queues_.contains(key)) return key;
        }
        return request.path;
    }

    static void answer(QTcpSocket* socket, const ScriptedReply& reply) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
        if (!reply.content_type.isEmpty()) out += "Content-Type: " + reply.content_type + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        if (reply.trickle <= std::chrono::milliseconds::zero()) {
            socket->write(out + reply.body);
            socket->disconnectFromHost();
            return;
        }
        socket->write(out);
        // The timer is the socket's child, so a client that gives up ends the trickle too.
        auto* timer = new QTimer(socket);
        // A tick sends one byte, and the tick after the last byte closes: "abc" at 100 ms goes out
        // at about 100, 200 and 300 ms, and the connection closes at about 400.
        QObject::connect(timer, &QTimer::timeout, socket,
                         [socket, timer, body = reply.body, sent = qsizetype(0)]() mutable {
                             if (sent == body.size()) {
                                 timer->stop();
                                 socket->disconnectFromHost();
                                 return;
                             }
                             socket->write(body.mid(sent++, 1));
                         });
        timer->start(reply.trickle);
    }

    QTcpServer* server_ = nullptr;
    QHash<QTcpSocket*, QByteArray> buffers_;
    // Guards the four containers below; buffers_ needs no lock, as only the engine's thread
    // touches it.
    mutable QMutex mutex_;
    QHash<QByteArray, ScriptedReply> defaults_;
    QHash<QByteArray, std::deque<ScriptedReply>> queues_;
    QHash<QByteArray, QList<QPointer<QTcpSocket>>> held_;
    QList<RecordedRequest> records_;
};

ScriptedServer::ScriptedServer(quint16 port) : thread_(std::make_unique<QThread>()) {
    // Has no parent, because moveToThread() refuses an object with one; the finished connection
    // deletes it instead.
    engine_ = new Engine;
    engine_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, engine_, &QObject::deleteLater);
    thread_->start();
    // Blocks until the engine has tried to listen, so port_ is settled before the constructor
    // returns.
    QMetaObject::invokeMethod(
        engine_, [this, port] { port_ = engine_->listen(port); }, Qt::BlockingQueuedConnection);
}

ScriptedServer::~ScriptedServer() {
    // The engine and its sockets are deleted on their own thread as it finishes.
    thread_->quit();
    // Destroying a QThread that still runs aborts the program, so its end is awaited here.
    thread_->wait();
}

QString ScriptedServer::origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void ScriptedServer::set_default(const QByteArray& path, const ScriptedReply& reply) {
    engine_->set_default(path, reply);
}

void ScriptedServer::enqueue(const QByteArray& path, const ScriptedReply& reply) {
    engine_->enqueue(path, reply);
}

void ScriptedServer::release_held(const QByteArray& path, const ScriptedReply& reply) {
    // Blocks until the answers are handed to their sockets; a trickled one has only begun by then.
    // Calling this from the engine's own thread would deadlock.
    QMetaObject::invokeMethod(
        engine_, [this, path, reply] { engine_->release_held(path, reply); },
        Qt::BlockingQueuedConnection);
}

void ScriptedServer::release_one_held(const QByteArray& path, const ScriptedReply& reply,
                                      Which which) {
    QMetaObject::invokeMethod(
        engine_,
        [this, path, reply, which] {
            engine_->release_one_held(path, reply, which == Which::Newest);
        },
        Qt::BlockingQueuedConnection);
}

QList<RecordedRequest> ScriptedServer::requests(const QByteArray& path) const {
    return engine_->requests(path);
}

int ScriptedServer::count(const QByteArray& path) const {
    return int(engine_->requests(path).size());
}

int ScriptedServer::held_count(const QByteArray& path) const {
    return engine_->held_count(path);
}

// Forgets only the records: queued replies, defaults and held requests stay.
void ScriptedServer::clear_requests() {
    engine_->clear_requests();
}

}  // namespace zavlo::testing
