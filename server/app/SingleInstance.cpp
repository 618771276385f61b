// One running VelmarSrv per program folder.
#include "SingleInstance.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmar {

namespace {

// An abstract socket name (no file) derived from the folder, so instances of different data
// folders never meet.
sockaddr_un socketAddress(const std::string& name, socklen_t& length) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The name is cut to fit after the leading NUL; length counts offset, the NUL and n bytes,
    // e.g. a 25-character name gives offset+26, with no terminator.
    const std::size_t n = std::min(name.size(), sizeof(addr.sun_path) - 1);
    addr.sun_path[0] = '\0';
    std::memcpy(addr.sun_path + 1, name.data(), n);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    return addr;
}

} // namespace

SingleInstance::SingleInstance(const std::string& programFolder)
    : socketName_("velmarsrv-" + std::to_string(std::hash<std::string>{}(programFolder))) {
    // programFolder is appended to directly, so it must end with a separator.
    const std::string lockPath = programFolder + "velmarsrv.lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // The lock lives as long as lockFd_ is open, closed in the destructor. If open fails,
    // isFirst() stays false as well and the socket is tried anyway.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lockFd_ = fd;
        return;
    }
    if (fd >= 0)
        ::close(fd);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return;
    socklen_t length;
    const sockaddr_un addr = socketAddress(socketName_, length);
    // When nobody listens yet, connect fails and told_ stays false.
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&addr), length) == 0)
        told_ = ::write(sock, "show\n", 5) == 5;
    ::close(sock);
}

SingleInstance::~SingleInstance() {
    // Before the descriptors it polls are closed.
    listener_.stopAndJoin();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

void SingleInstance::listen(std::function<void()> onShow) {
    // Only the lock holder listens, and a second call does nothing.
    if (!isFirst() || listenFd_ >= 0)
        return;
    // Non-blocking, so an accept after poll cannot hang when the client has already gone.
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0)
        return;
    socklen_t length;
    const sockaddr_un addr = socketAddress(socketName_, length);
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&addr), length) != 0 ||
        ::listen(listenFd_, 4) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    listener_.start([this, fd = listenFd_, onShow = std::move(onShow)] {
        while (!listener_.stopRequested()) {
            pollfd p{fd, POLLIN, 0};
            // The 100 ms poll timeout bounds how long a stop request waits.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // A zeroed buffer read to at most 15 bytes stays NUL-terminated; only the first four
            // bytes are compared, so "show\n" matches, and one read must bring them all.
            char buf[16] = {};
            pollfd c{client, POLLIN, 0};
            // A client that sends nothing within 500 ms is dropped without calling onShow.
            if (::poll(&c, 1, 500) > 0 && ::read(client, buf, sizeof buf - 1) > 0 &&
                std::strncmp(buf, "show", 4) == 0)
                onShow();
            ::close(client);
        }
    });
}

} // namespace velmar
