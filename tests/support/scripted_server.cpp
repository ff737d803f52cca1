#include "scripted_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zavlo::test {

struct ScriptedServer::Shared {
    // Standard primitives rather than Qt's: ThreadSanitizer sees through them.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    QList<Step> steps;
    int next_step = 0;
    QList<QByteArray> requests;
    int connections = 0;
    quint16 port = 0;
    bool listening = false;

    Step take_step() {
        std::lock_guard lock(mutex);
        ++connections;
        if (steps.isEmpty()) return Step::close_after_request();
        const Step step = steps.at(std::min<qsizetype>(next_step, steps.size() - 1));
        ++next_step;
        return step;
    }

    void record(const QByteArray& request) {
        std::lock_guard lock(mutex);
        requests.append(request);
        changed.notify_all();
    }
};

namespace {

// Length of a complete request at the front of `buffer`, or 0 while it is incomplete.
qsizetype complete_request_length(const QByteArray& buffer) {
    const qsizetype head_end = buffer.indexOf("\r\n\r\n");
    if (head_end < 0) return 0;
    const QByteArray length = request_header(buffer.left(head_end + 4), "content-length");
    const qsizetype total = head_end + 4 + (length.isNull() ? 0 : length.trimmed().toLongLong());
    return buffer.size() >= total ? total : 0;
}

class Connection : public QObject {
  public:
    Connection(QTcpSocket* socket, Step step, ScriptedServer::Shared* shared, QObject* parent)
        : QObject(parent), socket_(socket), step_(std::move(step)), shared_(shared) {
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { on_ready_read(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
    }

    bool holds_request() const { return step_.kind == Step::Kind::HeldReply && has_request_; }

    void release() {
        if (!holds_request()) return;
        send_and_close(step_.bytes);
    }

  private:
    void on_ready_read() {
        if (has_request_) {
            socket_->readAll();
            return;
        }
        buffer_ += socket_->readAll();
        const qsizetype length = complete_request_length(buffer_);
        if (length == 0) return;
        has_request_ = true;
        shared_->record(buffer_.left(length));
        switch (step_.kind) {
            case Step::Kind::Reply:
                send_and_close(step_.bytes);
                break;
            case Step::Kind::SendThenStall:
                socket_->write(step_.bytes);
                break;
            case Step::Kind::CloseAfterRequest:
                socket_->disconnectFromHost();
                break;
            case Step::Kind::StallAfterRequest:
            case Step::Kind::StallBeforeHandshake:
            case Step::Kind::HeldReply:
                break;
        }
    }

    void send_and_close(const QByteArray& bytes) {
        socket_->write(bytes);
        socket_->disconnectFromHost();
    }

    QTcpSocket* socket_;
    Step step_;
    ScriptedServer::Shared* shared_;
    QByteArray buffer_;
    bool has_request_ = false;
};

class Listener : public QTcpServer {
  public:
    Listener(ServerTls tls, ScriptedServer::Shared* shared) : tls_(tls), shared_(shared) {}

    void release_held() {
        for (const QPointer<Connection>& connection : std::as_const(connections_)) {
            if (connection) connection->release();
        }
    }

  protected:
    void incomingConnection(qintptr descriptor) override {
        Step step = shared_->take_step();
        QTcpSocket* socket = nullptr;
        if (tls_ == ServerTls::None) {
            socket = new QTcpSocket;
            socket->setSocketDescriptor(descriptor);
        } else {
            auto* tls_socket = new QSslSocket;
            tls_socket->setSocketDescriptor(descriptor);
            if (step.kind != Step::Kind::StallBeforeHandshake) {
                const ServerIdentity identity =
                    tls_ == ServerTls::WrongHost   ? ServerIdentity::WrongHost
                    : tls_ == ServerTls::Untrusted ? ServerIdentity::Untrusted
                                                   : ServerIdentity::Trusted;
                QSslConfiguration config = QSslConfiguration::defaultConfiguration();
                config.setLocalCertificate(server_certificate(identity));
                config.setPrivateKey(server_key(identity));
                config.setPeerVerifyMode(QSslSocket::VerifyNone);
                tls_socket->setSslConfiguration(config);
                tls_socket->startServerEncryption();
            }
            socket = tls_socket;
        }
        // Connections are children of the listener, so they end with the server thread.
        connections_.append(new Connection(socket, std::move(step), shared_, this));
    }

  private:
    ServerTls tls_;
    ScriptedServer::Shared* shared_;
    // Connection has no meta-object of its own, so findChildren could not tell it apart.
    QList<QPointer<Connection>> connections_;
};

}  // namespace

class ScriptedServer::Thread : public QThread {
  public:
    Thread(ServerTls tls, std::shared_ptr<Shared> shared) : tls_(tls), shared_(std::move(shared)) {}

    void release_held() {
        std::lock_guard lock(listener_mutex_);
        if (listener_) {
            QMetaObject::invokeMethod(
                listener_, [listener = listener_] { listener->release_held(); },
                Qt::QueuedConnection);
        }
    }

  protected:
    void run() override {
        Listener listener(tls_, shared_.get());
        const bool ok = listener.listen(QHostAddress::LocalHost, 0);
        {
            std::lock_guard lock(listener_mutex_);
            listener_ = &listener;
        }
        {
            std::lock_guard lock(shared_->mutex);
            shared_->port = ok ? listener.serverPort() : 0;
            shared_->listening = true;
            shared_->changed.notify_all();
        }
        if (ok) exec();
        std::lock_guard lock(listener_mutex_);
        listener_ = nullptr;
    }

  private:
    ServerTls tls_;
    std::shared_ptr<Shared> shared_;
    std::mutex listener_mutex_;
    Listener* listener_ = nullptr;
};

QByteArray http_response(int status, const QByteArray& content_type, const QByteArray& body,
                         const QList<QPair<QByteArray, QByteArray>>& extra_headers) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
    if (!content_type.isEmpty()) out += "Content-Type: " + content_type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [name, value] : extra_headers) out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out + body;
}

ScriptedServer::ScriptedServer(ServerTls tls)
    : shared_(std::make_shared<Shared>()),
      thread_(std::make_unique<Thread>(tls, shared_)),
      tls_(tls) {
    thread_->start();
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [this] { return shared_->listening; });
    if (shared_->port == 0) qFatal("scripted server: cannot listen on 127.0.0.1");
}

ScriptedServer::~ScriptedServer() {
    thread_->quit();
    thread_->wait();
}

void ScriptedServer::add_step(const Step& step) {
    std::lock_guard lock(shared_->mutex);
    shared_->steps.append(step);
}

quint16 ScriptedServer::port() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->port;
}

QString ScriptedServer::origin() const {
    const QString scheme =
        tls_ == ServerTls::None ? QStringLiteral("http") : QStringLiteral("https");
    return scheme + QStringLiteral("://127.0.0.1:") + QString::number(port());
}

QList<QByteArray> ScriptedServer::requests() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->requests;
}

int ScriptedServer::connection_count() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->connections;
}

bool ScriptedServer::wait_for_requests(int count, int timeout_ms) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                     [&] { return shared_->requests.size() >= count; });
}

void ScriptedServer::release_held() {
    thread_->release_held();
}

QByteArray request_body(const QByteArray& request) {
    const qsizetype head_end = request.indexOf("\r\n\r\n");
    return head_end < 0 ? QByteArray() : request.mid(head_end + 4);
}

QByteArray request_header(const QByteArray& request, const QByteArray& name) {
    const qsizetype head_end = request.indexOf("\r\n\r\n");
    const QList<QByteArray> lines =
        request.left(head_end < 0 ? request.size() : head_end).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

quint16 unused_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) qFatal("cannot find a free port");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace zavlo::test
