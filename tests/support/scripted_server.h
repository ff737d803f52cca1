#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

#include "tls_fixtures.h"

namespace zavlo::test {

// What the server does on one connection.
struct Step {
    enum class Kind {
        Reply,                 // read the whole request, send `bytes`, close
        SendThenStall,         // read the whole request, send `bytes`, then keep silent
        StallAfterRequest,     // read the whole request, never answer
        CloseAfterRequest,     // read the whole request, close without a byte
        StallBeforeHandshake,  // accept the connection, never start TLS and never read
        HeldReply,             // read the whole request, send `bytes` on release_held(), close
    };
    Kind kind = Kind::Reply;
    QByteArray bytes;

    static Step reply(QByteArray raw) { return {Kind::Reply, std::move(raw)}; }
    static Step send_then_stall(QByteArray raw) { return {Kind::SendThenStall, std::move(raw)}; }
    static Step stall_after_request() { return {Kind::StallAfterRequest, {}}; }
    static Step close_after_request() { return {Kind::CloseAfterRequest, {}}; }
    static Step stall_before_handshake() { return {Kind::StallBeforeHandshake, {}}; }
    static Step held_reply(QByteArray raw) { return {Kind::HeldReply, std::move(raw)}; }
};

// A complete HTTP/1.1 response with Content-Length and "Connection: close".
QByteArray http_response(int status, const QByteArray& content_type, const QByteArray& body,
                         const QList<QPair<QByteArray, QByteArray>>& extra_headers = {});

enum class ServerTls { None, Trusted, WrongHost, Untrusted };

// A scripted HTTP(S) server on 127.0.0.1 that runs in a thread of its own, so that a blocking
// client can run on the test's thread. Each new connection takes the next step; when the steps
// run out the last one repeats. It records every complete request, byte for byte.
class ScriptedServer {
  public:
    explicit ScriptedServer(ServerTls tls = ServerTls::Trusted);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    void add_step(const Step& step);

    quint16 port() const;
    // "https://127.0.0.1:<port>" (or http for ServerTls::None), without a slash at the end.
    QString origin() const;
    QString url(const QString& path) const { return origin() + path; }

    QList<QByteArray> requests() const;
    int connection_count() const;
    // Blocks until `count` complete requests have arrived, at most `timeout_ms`.
    bool wait_for_requests(int count, int timeout_ms = 30000) const;

    // Sends the replies of every HeldReply connection that has its request.
    void release_held();

    // Inside the implementation only.
    struct Shared;
    class Thread;

  private:
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Thread> thread_;
    ServerTls tls_;
};

// The body of a request as the server recorded it (everything after the blank line).
QByteArray request_body(const QByteArray& request);
// The value of one header of a recorded request (name matched without case), or null.
QByteArray request_header(const QByteArray& request, const QByteArray& name);

// A port on 127.0.0.1 where nothing listens, so a connection is refused.
quint16 unused_port();

}  // namespace zavlo::test
