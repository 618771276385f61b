// The service manager's notification protocol over a datagram socket.
#include "ServiceNotifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace velmar {

namespace {

// An unset variable and one set to an empty value both come back as an empty string, so callers
// treat them the same.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

ServiceNotifier ServiceNotifier::fromEnvironment() {
    std::chrono::microseconds watchdog{0};
    const std::string usec = environment("WATCHDOG_USEC");
    const std::string pid = environment("WATCHDOG_PID");
    long long n = 0;
    long long dono = 0;
    // The watchdog is ours when WATCHDOG_PID is unset or parses to this process's id; a value that
    // does not parse or names another process leaves the interval at zero.
    const bool nosso =
        pid.empty() || (std::from_chars(pid.data(), pid.data() + pid.size(), dono).ec == std::errc() &&
                        dono == static_cast<long long>(::getpid()));
    // An empty, non-numeric or non-positive WATCHDOG_USEC also leaves zero, meaning no watchdog.
    if (nosso && std::from_chars(usec.data(), usec.data() + usec.size(), n).ec == std::errc() && n > 0)
        watchdog = std::chrono::microseconds(n);
    return ServiceNotifier(environment("NOTIFY_SOCKET"), watchdog);
}

ServiceNotifier::ServiceNotifier(std::string socketPath, std::chrono::microseconds watchdog)
    : socketPath_(std::move(socketPath)), watchdog_(watchdog) {
    // Only a file path or an abstract name is a socket we may write to.
    if (!socketPath_.empty() && socketPath_[0] != '/' && socketPath_[0] != '@')
        socketPath_.clear();
    // A name as long as sun_path or longer is refused whole rather than cut, since a shortened
    // name would address a different socket.
    if (socketPath_.size() >= sizeof(sockaddr_un::sun_path))
        socketPath_.clear();
}

bool ServiceNotifier::send(std::string_view message) const {
    if (!active())
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
    // A leading '@' becomes a NUL byte, which puts the name in the abstract namespace instead of
    // the file system.
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    // The length covers exactly the name's bytes and no terminator, because an abstract name is
    // length-delimited and a trailing NUL would change it.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath_.size());
    // A fresh socket per message, closed right after, so no descriptor is kept between sends.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    // A partial send counts as failure.
    return sent == static_cast<ssize_t>(message.size());
}

} // namespace velmar
