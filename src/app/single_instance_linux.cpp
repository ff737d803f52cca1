#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "app/single_instance.h"

namespace zavlo {

namespace {

// Another user could take the name first; a copy of this user then finds a listener of another
// user and runs on its own instead of handing over (see `reached_own_copy`).
std::string claim_name() {
    return "zavlo-instance-" + std::to_string(::getuid());
}

// The abstract address: a leading NUL, then the name, with no terminating NUL counted.
socklen_t abstract_address(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

int new_socket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// A listening socket under the name, or -1 when someone holds it already (or no socket can be
// made at all: then the program runs on its own).
int claim(const std::string& name, bool& taken) {
    taken = false;
    const int fd = new_socket();
    if (fd < 0) return -1;
    sockaddr_un address{};
    const socklen_t size = abstract_address(name, address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        taken = errno == EADDRINUSE;
        ::close(fd);
        return -1;
    }
    // A few starts at once wait in the queue, also while the owner is between two passes.
    if (::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class Reach { own_copy, someone_else, nobody };

// Connects to the holder of the name; the connection itself is the wish. The kernel takes it into
// the holder's queue even while the holder's thread is busy (its font fetch), and the socket does
// not block, so this never waits for the holder.
Reach reach_holder(const std::string& name) {
    const int fd = new_socket();
    if (fd < 0) return Reach::nobody;
    sockaddr_un address{};
    const socklen_t size = abstract_address(name, address);
    Reach reach = Reach::nobody;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        // A queue full of wishes: the holder runs and has been asked already.
        if (errno == EAGAIN) reach = Reach::own_copy;
    } else {
        ucred holder{};
        socklen_t length = sizeof holder;
        const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &holder, &length) == 0;
        reach = known && holder.uid == ::getuid() ? Reach::own_copy : Reach::someone_else;
    }
    ::close(fd);
    return reach;
}

}  // namespace

struct InstanceClaim::Platform {
    int fd = -1;
    bool held = true;
};

InstanceClaim::InstanceClaim() : platform_(std::make_unique<Platform>()) {
    const std::string name = claim_name();
    // The holder may end between a failed claim and the connection: then the name is free again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool taken = false;
        platform_->fd = claim(name, taken);
        if (!taken) return;  // claimed, or no claim possible: run
        switch (reach_holder(name)) {
            case Reach::own_copy:
                platform_->held = false;
                return;
            case Reach::someone_else:
                return;  // not ours to hand over to: run without a claim
            case Reach::nobody:
                break;
        }
    }
}

InstanceClaim::~InstanceClaim() {
    if (platform_->fd >= 0) ::close(platform_->fd);
}

bool InstanceClaim::held() const {
    return platform_->held;
}

std::unique_ptr<QObject> InstanceClaim::listen(std::function<void()> show) {
    if (platform_->fd < 0) return std::make_unique<QObject>();
    auto notifier = std::make_unique<QSocketNotifier>(platform_->fd, QSocketNotifier::Read);
    const int fd = platform_->fd;
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [fd, show = std::move(show)] {
                         bool wished = false;
                         for (;;) {
                             const int wish = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                             if (wish < 0) break;
                             ::close(wish);
                             wished = true;
                         }
                         if (wished) show();
                     });
    return notifier;
}

}  // namespace zavlo
