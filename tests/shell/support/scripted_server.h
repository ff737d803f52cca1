#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <chrono>
#include <memory>

namespace zavlo::testing {

// One scripted answer. `hold` keeps the request waiting until release_held(). A `trickle`
// sends the head at once and then the body one byte per interval, as a congested link does.
struct ScriptedReply {
    int status = 200;
    QByteArray body;
    QByteArray content_type = "application/json";
    bool hold = false;
    std::chrono::milliseconds trickle{0};

    static ScriptedReply json(const QByteArray& body, int status = 200);
    static ScriptedReply bytes(const QByteArray& body, const QByteArray& type, int status = 200);
    static ScriptedReply held();
    static ScriptedReply trickled(const QByteArray& body, const QByteArray& type,
                                  std::chrono::milliseconds interval);
};

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;  // as sent, in order
    QByteArray body;
    std::chrono::steady_clock::time_point received;  // when the whole request had arrived

    QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when absent
};

// A small HTTP/1.1 server on 127.0.0.1 that runs on a thread of its own, so that it keeps
// answering while the test's GUI thread is blocked in a synchronous fetch. Per path, queued
// replies are used once each, in order; when the queue is empty the path's default applies;
// a path with neither gets 404. A route "path#name" scripts only the requests to `path` whose
// JSON body has the `action` "name"; requests() and count() filter the same way.
class ScriptedServer {
  public:
    explicit ScriptedServer(quint16 port = 0);  // 0: any free port
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool listening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    QString origin() const;  // "http://127.0.0.1:<port>"

    void set_default(const QByteArray& path, const ScriptedReply& reply);
    void enqueue(const QByteArray& path, const ScriptedReply& reply);
    // Answers every request held so far on `path` with `reply`.
    void release_held(const QByteArray& path, const ScriptedReply& reply);
    // Answers only the oldest or the newest request held on `path`.
    enum class Which { Oldest, Newest };
    void release_one_held(const QByteArray& path, const ScriptedReply& reply, Which which);

    QList<RecordedRequest> requests(const QByteArray& path = {}) const;
    int count(const QByteArray& path) const;
    int held_count(const QByteArray& path) const;
    void clear_requests();

    class Engine;

  private:
    std::unique_ptr<QThread> thread_;
    Engine* engine_ = nullptr;  // lives on thread_
    quint16 port_ = 0;
};

}  // namespace zavlo::testing
