// The virtual reader's socket protocol.
#include "LeitorVirtual.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace velmar::testing {

// Both variables are set with overwrite on, so a value already in the environment is replaced, and
// the only driver offered is the one with storage, whose socket sits at pasta/leitor.sock.
LeitorVirtual::LeitorVirtual(const std::string& pasta) : socket_(pasta + "/leitor.sock") {
    ::setenv("FP_VIRTUAL_DEVICE_STORAGE", socket_.c_str(), 1);
    ::setenv("FP_DRIVERS_WHITELIST", "virtual_device_storage", 1);
}

bool LeitorVirtual::envia(const std::string& comando, std::chrono::milliseconds prazo) {
    using Relogio = std::chrono::steady_clock;
    // One deadline covers both connecting and waiting for the close. With the 10 s default,
    // connecting for 3 s leaves 7 s for the acknowledgement.
    const auto fim = Relogio::now() + prazo;
    sockaddr_un endereco{};
    endereco.sun_family = AF_UNIX;
    // sun_path also needs room for the terminating NUL, so a path exactly as long as the array is
    // refused. Any path that passes fits the strcpy below.
    if (socket_.size() >= sizeof endereco.sun_path) {
        erro_ = "socket path too long: " + socket_;
        return false;
    }
    std::strcpy(endereco.sun_path, socket_.c_str());
    int fd = -1;
    while (true) {
        // Each attempt opens a fresh socket, because the one whose connect failed is closed before
        // the retry.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0)
            break;
        // errno is saved first because close may overwrite it before the error message is built.
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        if (Relogio::now() >= fim) {
            erro_ = "virtual reader socket " + socket_ + " not reachable: " + std::strerror(e);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // With MSG_NOSIGNAL, a reader that already closed gives a send error rather than SIGPIPE. A
    // short send counts as failure. The write side is then shut so the reader sees where the
    // command ends.
    bool ok = ::send(fd, comando.data(), comando.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(comando.size());
    ::shutdown(fd, SHUT_WR);
    // The reader closes the connection once an operation took the command.
    char lixo[256];
    while (ok) {
        // The time left is recomputed on each turn. A poll that times out or is interrupted loops
        // back to this check, which ends the wait once the deadline has passed.
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - Relogio::now()).count();
        if (resta <= 0) {
            erro_ = "virtual reader did not take \"" + comando + "\" in time";
            ok = false;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(resta)) <= 0)
            continue;
        // Any bytes the reader sends are discarded; only end of stream or an error other than
        // EINTR ends the wait.
        const ssize_t n = ::read(fd, lixo, sizeof lixo);
        if (n == 0)
            break;
        if (n < 0 && errno != EINTR) {
            // A reset also means the reader dropped the connection after taking the command.
            break;
        }
    }
    ::close(fd);
    // The socket is closed on every path after connecting. False means either the send failed or
    // the deadline passed before the close.
    return ok;
}

} // namespace velmar::testing
