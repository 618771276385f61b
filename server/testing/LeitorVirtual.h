// libfprint's virtual reader with storage, driven over its socket the way a finger would be: one
// connection per command, acknowledged by the reader closing it once an operation has taken it.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace velmar::testing {

class LeitorVirtual {
public:
    // Points libfprint at a socket in pasta and keeps it to its virtual reader with storage; set before
    // libfprint first enumerates readers (process environment).
    explicit LeitorVirtual(const std::string& pasta);

    // Sends one command ("SCAN dedo-1", "RETRY 0", "ERROR 0", "UNPLUG", "INSERT dedo-1") and waits until
    // the reader has taken it. The socket appears only once the reader is open, so connecting is retried
    // until the deadline. False (with erro set) when the deadline passed first.
    bool envia(const std::string& comando, std::chrono::milliseconds prazo = std::chrono::seconds(10));

    const std::string& socket() const { return socket_; }
    const std::string& erro() const { return erro_; }

private:
    std::string socket_;
    std::string erro_;
};

inline LeitorVirtual::LeitorVirtual(const std::string& pasta) : socket_(pasta + "/leitor.sock") {
    ::setenv("FP_VIRTUAL_DEVICE_STORAGE", socket_.c_str(), 1);
    ::setenv("FP_DRIVERS_WHITELIST", "virtual_device_storage", 1);
}

inline bool LeitorVirtual::envia(const std::string& comando, std::chrono::milliseconds prazo) {
    using Relogio = std::chrono::steady_clock;
    const auto fim = Relogio::now() + prazo;
    sockaddr_un endereco{};
    endereco.sun_family = AF_UNIX;
    if (socket_.size() >= sizeof endereco.sun_path) {
        erro_ = "socket path too long: " + socket_;
        return false;
    }
    std::strcpy(endereco.sun_path, socket_.c_str());
    int fd = -1;
    while (true) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0)
            break;
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        if (Relogio::now() >= fim) {
            erro_ = "virtual reader socket " + socket_ + " not reachable: " + std::strerror(e);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool ok =
        ::send(fd, comando.data(), comando.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(comando.size());
    ::shutdown(fd, SHUT_WR);
    // The reader closes the connection once an operation took the command.
    char lixo[256];
    while (ok) {
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(fim - Relogio::now()).count();
        if (resta <= 0) {
            erro_ = "virtual reader did not take \"" + comando + "\" in time";
            ok = false;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(resta)) <= 0)
            continue;
        const ssize_t n = ::read(fd, lixo, sizeof lixo);
        if (n == 0)
            break;
        if (n < 0 && errno != EINTR) {
            // A reset also means the reader dropped the connection after taking the command.
            break;
        }
    }
    ::close(fd);
    return ok;
}

} // namespace velmar::testing
