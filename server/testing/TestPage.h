// A processing page for tests: an HTTP server of the network core on loopback that records every
// request and answers what the test scripts (a reply, a slow reply, an error status, a redirect).
#pragma once

#include "WaitUntil.h"
#include "net/HttpServer.h"
#include "net/SharedNetworkCore.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmar::testing {

struct RecordedRequest {
    std::string method;
    std::string target; // the request line's target, exactly as sent
    std::string path;
    std::string body;
    std::string contentType;
};

struct ScriptedReply {
    int status = 200;
    std::string body;
    int delayMs = 0;        // waits this long before answering (cut short when the page stops)
    std::string location{}; // a Location header, for redirects
    std::string contentType = "application/json";
};

class TestPage {
public:
    TestPage() : core_(net::sharedNetworkCore()) {
        net::HttpServerOptions options;
        options.loopbackOnly = true;
        options.logName = "Pagina de teste";
        server_ = std::make_unique<net::HttpServer>(
            *core_, [this](const net::HttpRequest& req) { return handle(req); }, options);
        const net::BindResult bound = server_->start(0);
        if (!bound.ok)
            throw std::runtime_error("TestPage: " + bound.error);
        port_ = server_->port();
    }
    ~TestPage() { stop(); }
    TestPage(const TestPage&) = delete;
    TestPage& operator=(const TestPage&) = delete;

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        server_->stop();
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "/proc") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Connections accepted so far: a client that keeps its connection opens one for many requests.
    std::uint64_t acceptedConnections() const { return server_->acceptedConnections(); }

    // Every request gets this reply from now on.
    void reply(ScriptedReply r) {
        std::lock_guard lock(mutex_);
        script_ = [r](const RecordedRequest&) { return r; };
    }
    void reply(std::function<ScriptedReply(const RecordedRequest&)> script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }

    std::vector<RecordedRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits until n requests have come in; false when the deadline passes first.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, deadline, [&] { return requests_.size() >= n; });
    }

private:
    net::HttpResponse handle(const net::HttpRequest& req) {
        RecordedRequest rec{req.method, req.target, req.path, req.body, req.headers.get("Content-Type")};
        ScriptedReply r;
        {
            std::unique_lock lock(mutex_);
            requests_.push_back(rec);
            arrived_.notify_all();
            if (script_)
                r = script_(rec);
            if (r.delayMs > 0)
                wake_.wait_for(lock, std::chrono::milliseconds(r.delayMs), [this] { return stopping_; });
        }
        net::HttpResponse res;
        res.status = r.status;
        if (!r.location.empty())
            res.headers.set("Location", r.location);
        res.headers.set("Content-Type", r.contentType);
        res.body = r.body;
        return res;
    }

    std::shared_ptr<net::NetworkCore> core_; // before server_: outlives it
    std::unique_ptr<net::HttpServer> server_;
    int port_ = -1;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::function<ScriptedReply(const RecordedRequest&)> script_;
    std::vector<RecordedRequest> requests_;
};
// A loopback port held bound and never listened on, for as long as the object lives: connecting is
// refused at once, and the kernel gives the port to no other socket meanwhile (a parallel test's
// server or client), as it could if the port were closed and its number handed on. It is bound with
// SO_REUSEADDR, so a listener that sets SO_REUSEADDR too (the network core's does) may still take it
// over: the test then knows the port before the code under test listens on it.
class ReservedPort {
public:
    ReservedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        const int yes = 1;
        if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("ReservedPort: cannot bind a loopback port");
        port_ = ntohs(addr.sin_port);
    }
    ~ReservedPort() { ::close(fd_); }
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback listener whose accept queue is full and that never accepts: a new connection gets no
// answer at all, so a client waits for its connect time-out.
class SilentListener {
public:
    SilentListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The one connection the queue holds; every later one is dropped unanswered.
        for (int i = 0; i < 2; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers_.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~SilentListener() {
        for (int fd : fillers_)
            ::close(fd);
        ::close(listener_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/proc"; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

} // namespace velmar::testing
