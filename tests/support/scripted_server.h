#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QThread;

namespace zavlo::test {

// One scripted answer to one request.
struct ScriptedReply {
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    int status = 200;
    QByteArray body{};
    QByteArray content_type = "application/json";
    Headers headers{};  // beside Content-Type, Content-Length and "Connection: close"
    // Sent byte for byte instead of a response made of the fields above: a response cut short or
    // malformed. Empty, the server hangs up without a byte.
    std::optional<QByteArray> raw{};
    // Keeps the request waiting until release_held(); never released, the server stays silent.
    bool hold = false;
    // After sending, keeps the connection open and silent instead of closing it.
    bool stall_after = false;
    // Sends the head at once and then the body one byte per interval, as a congested link does.
    std::chrono::milliseconds trickle{0};
    // After `body`: this many filler bytes (spaces, which a JSON reader skips and a picture or
    // font reader never reaches), declared in Content-Length with the body and written only as
    // fast as the client takes them, so that a huge body costs the server nothing. ENDLESS: the
    // head declares no length and the filler never ends.
    std::optional<qint64> generated{};
    static constexpr qint64 ENDLESS = -1;

    static ScriptedReply json(const QByteArray& body, int status = 200);
    static ScriptedReply bytes(const QByteArray& body, const QByteArray& type, int status = 200,
                               const Headers& headers = {});
    static ScriptedReply held();
    static ScriptedReply trickled(const QByteArray& body, const QByteArray& type,
                                  std::chrono::milliseconds interval);
    static ScriptedReply generated_body(qint64 size, const QByteArray& type,
                                        const QByteArray& start = {});
    static ScriptedReply exact(const QByteArray& bytes);
    static ScriptedReply exact_then_stall(const QByteArray& bytes);
    static ScriptedReply hang_up() { return exact({}); }

    // The whole response as it goes out: status line, head and body (or `raw`).
    QByteArray response() const;
};

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;  // as sent, in order
    QByteArray body;
    QByteArray raw;                                  // the whole request, byte for byte
    std::chrono::steady_clock::time_point received;  // when the whole request had arrived

    QByteArray header(const QByteArray& name) const;  // case-insensitive; null when absent
};

enum class ServerTls {
    None,            // plain HTTP
    Trusted,         // HTTPS with a certificate of the test CA for 127.0.0.1
    WrongHost,       // HTTPS with a certificate of the test CA for another host
    Untrusted,       // HTTPS with a self-signed certificate
    NeverHandshakes  // takes each connection, then neither starts TLS nor reads
};

// A scripted HTTP(S) server on 127.0.0.1 that runs on a thread of its own, so that it keeps
// answering while the test's thread is blocked in a synchronous request. Per route, queued
// replies are used once each, in order; when the queue is empty the route's default applies;
// a route with neither gets 404. A route is a path, or "path#name" for only the requests to
// `path` whose JSON body has the `action` "name"; requests() and count() filter the same way.
class ScriptedServer {
  public:
    struct Options {
        ServerTls tls = ServerTls::None;
        quint16 port = 0;  // 0: any free port
    };

    ScriptedServer();
    explicit ScriptedServer(Options options);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool listening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port>", or https, without a slash at the end.
    QString origin() const;
    QString url(const QString& path) const { return origin() + path; }

    void set_default(const QByteArray& route, const ScriptedReply& reply);
    void enqueue(const QByteArray& route, const ScriptedReply& reply);
    // Answers every request held so far on `route` with `reply`.
    void release_held(const QByteArray& route, const ScriptedReply& reply);
    // Answers only the oldest or the newest request held on `route`.
    enum class Which { Oldest, Newest };
    void release_one_held(const QByteArray& route, const ScriptedReply& reply, Which which);

    QList<RecordedRequest> requests(const QByteArray& route = {}) const;
    int connection_count() const;
    int count(const QByteArray& route = {}) const;
    int held_count(const QByteArray& route) const;
    void clear_requests();
    // Blocks until `count` requests on `route` (any, when empty) have arrived; false after a
    // generous safety time. Only for clients that do not need this thread's event loop.
    bool wait_for_requests(int count, const QByteArray& route = {}) const;

    struct Script;
    class Engine;

  private:
    ServerTls tls_;
    std::unique_ptr<Script> script_;
    std::unique_ptr<QThread> thread_;
    Engine* engine_ = nullptr;  // lives on thread_
    quint16 port_ = 0;
};

// A port on 127.0.0.1 where nothing listens, so that a connection is refused.
quint16 unused_port();

}  // namespace zavlo::test

Q_DECLARE_METATYPE(zavlo::test::ScriptedReply)
