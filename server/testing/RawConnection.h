// A plain blocking TCP client for the server tests: sends exactly the bytes given and reads back
// whole responses, so malformed, slow and pipelined requests can be written as they go on the wire.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <strings.h>
#include <utility>
#include <vector>

namespace velmar::testing {

struct RawResponse {
    int status = 0;
    std::string head; // status line and header fields
    std::string body;
    // The value of a header field, names compared without regard to case; empty when absent.
    std::string header(const std::string& name) const {
        std::size_t pos = head.find("\r\n");
        while (pos != std::string::npos && pos + 2 < head.size()) {
            const std::size_t end = head.find("\r\n", pos + 2);
            const std::string line = head.substr(pos + 2, end - pos - 2);
            const auto colon = line.find(':');
            if (colon != std::string::npos && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
                colon == name.size()) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                return value;
            }
            pos = end;
        }
        return {};
    }
};

class RawConnection {
public:
    // Connects to host ("127.0.0.1" or "::1") at port; connected() says whether it worked. source, when
    // given, is the local address to connect from (another loopback address such as 127.0.0.2).
    RawConnection(const std::string& host, int port, const std::string& source = {}) {
        const bool v6 = host.find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        int yes = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        int rc = -1;
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, host.c_str(), &a.sin_addr);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            if (!source.empty() && (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
                                    ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        if (rc != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawConnection(RawConnection&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)), closed_(other.closed_) {}
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Sends every byte; false when the connection failed.
    bool send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The next whole response (framed by Content-Length, or by the close when it has none); nullopt
    // when none arrived within timeout or the connection closed first.
    std::optional<RawResponse> readResponse(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto headEnd = pending_.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                RawResponse r;
                r.head = pending_.substr(0, headEnd);
                r.status = std::atoi(r.head.c_str() + r.head.find(' ') + 1);
                const std::string length = r.header("Content-Length");
                if (!length.empty()) {
                    const std::size_t need = headEnd + 4 + std::stoul(length);
                    if (pending_.size() >= need) {
                        r.body = pending_.substr(headEnd + 4, need - headEnd - 4);
                        pending_.erase(0, need);
                        return r;
                    }
                } else if (r.status == 100 || r.status == 204 || r.status == 304) {
                    pending_.erase(0, headEnd + 4);
                    return r;
                } else if (closed_) {
                    r.body = pending_.substr(headEnd + 4);
                    pending_.clear();
                    return r;
                }
            }
            if (closed_ || !fill(deadline))
                return std::nullopt;
        }
    }

    // Whether the server closes the connection (end of stream or reset) within timeout; bytes that
    // arrive before are kept for readResponse.
    bool closedByPeer(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!closed_)
            if (!fill(deadline))
                return closed_;
        return true;
    }

    // Waits until at least n bytes not yet taken have arrived (kept for the other reads); false when
    // they did not within timeout or the connection closed first.
    bool awaitBytes(std::size_t n, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pending_.size() < n)
            if (closed_ || !fill(deadline))
                return pending_.size() >= n;
        return true;
    }

    // Everything that arrives within timeout, unparsed.
    std::string readRaw(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!closed_ && fill(deadline)) {
        }
        return std::exchange(pending_, std::string());
    }

private:
    // Reads what is there; false on time-out. Sets closed_ at the end of the stream.
    bool fill(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            closed_ = true;
        else
            pending_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string pending_;
    bool closed_ = false;
};

// "POST path HTTP/1.1" with a form body and Content-Length.
inline std::string postRequest(const std::string& path, const std::string& body,
                               const std::string& extraHeaders = {}) {
    return "POST " + path + " HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
           extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string getRequest(const std::string& path, const std::string& extraHeaders = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: t\r\n" + extraHeaders + "\r\n";
}

// The body of a chunked answer (what follows its header); nullopt when it is not well formed or not
// complete.
inline std::optional<std::string> dechunk(std::string_view raw) {
    std::string body;
    for (;;) {
        const auto lineEnd = raw.find("\r\n");
        if (lineEnd == std::string_view::npos || lineEnd == 0)
            return std::nullopt;
        std::size_t size = 0;
        for (char ch : raw.substr(0, lineEnd)) {
            const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                              : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                       : -1;
            if (digit < 0)
                return std::nullopt;
            size = size * 16 + static_cast<std::size_t>(digit);
        }
        raw.remove_prefix(lineEnd + 2);
        if (size == 0)
            return raw == "\r\n" ? std::optional(body) : std::nullopt;
        if (raw.size() < size + 2 || raw.substr(size, 2) != "\r\n")
            return std::nullopt;
        body += raw.substr(0, size);
        raw.remove_prefix(size + 2);
    }
}

// Raises this process's open-file limit (and so its children's) to at least wanted; false when the hard
// limit is lower.
inline bool raiseFileLimit(rlim_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= wanted)
        return true;
    limit.rlim_cur = std::min(limit.rlim_max, std::max(wanted, limit.rlim_cur));
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted;
}

} // namespace velmar::testing
