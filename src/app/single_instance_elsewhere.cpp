#include <windows.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QString>
#include <chrono>
#include <thread>

#include "app/single_instance.h"

namespace zavlo {

namespace {

// How long a later start tries to reach the first copy's pipe: it is missing only between two
// passes and for a moment at the start, before the first pass listens.
constexpr auto REACH_LIMIT = std::chrono::seconds(5);
constexpr auto REACH_PAUSE = std::chrono::milliseconds(50);

// One name per user and session. Pipes are seen by the whole machine, so the name carries both;
// the mutex lives in the session's own namespace.
QString instance_name() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    const QByteArray user =
        (qEnvironmentVariable("USERDOMAIN") + QLatin1Char('\\') + qEnvironmentVariable("USERNAME"))
            .toUtf8();
    const QByteArray digest =
        QCryptographicHash::hash(user, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("zavlo-instance-%1-%2").arg(session).arg(QString::fromLatin1(digest));
}

// The connection itself is the wish; the pipe is left at once.
bool reach_first_copy(const QString& name) {
    const std::wstring pipe = (QStringLiteral("\\\\.\\pipe\\") + name).toStdWString();
    const auto deadline = std::chrono::steady_clock::now() + REACH_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        const HANDLE handle = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            return true;
        }
        // Busy: every instance of the pipe has a client; otherwise no pipe yet.
        if (GetLastError() == ERROR_PIPE_BUSY) {
            WaitNamedPipeW(pipe.c_str(), 100);
        } else {
            std::this_thread::sleep_for(REACH_PAUSE);
        }
    }
    return false;
}

}  // namespace

struct InstanceClaim::Platform {
    QString name;
    HANDLE mutex = nullptr;
    bool held = true;
};

InstanceClaim::InstanceClaim() : platform_(std::make_unique<Platform>()) {
    platform_->name = instance_name();
    const std::wstring mutex_name = (QStringLiteral("Local\\") + platform_->name).toStdWString();
    platform_->mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    if (platform_->mutex == nullptr) return;  // no claim possible: run on its own
    if (GetLastError() != ERROR_ALREADY_EXISTS) return;
    CloseHandle(platform_->mutex);
    platform_->mutex = nullptr;
    platform_->held = false;
    // Windows gives the foreground only to the program the user started last: this one, which
    // passes it on to the first copy.
    AllowSetForegroundWindow(ASFW_ANY);
    reach_first_copy(platform_->name);
}

InstanceClaim::~InstanceClaim() {
    if (platform_->mutex != nullptr) CloseHandle(platform_->mutex);
}

bool InstanceClaim::held() const {
    return platform_->held;
}

std::unique_ptr<QObject> InstanceClaim::listen(std::function<void()> show) {
    auto server = std::make_unique<QLocalServer>();
    if (platform_->mutex == nullptr) return server;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(platform_->name)) return server;
    QLocalServer* listening = server.get();
    QObject::connect(listening, &QLocalServer::newConnection, listening,
                     [listening, show = std::move(show)] {
                         bool wished = false;
                         while (QLocalSocket* wish = listening->nextPendingConnection()) {
                             wish->abort();
                             wish->deleteLater();
                             wished = true;
                         }
                         if (wished) show();
                     });
    return server;
}

}  // namespace zavlo
