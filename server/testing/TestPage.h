// A processing page for tests: a cpp-httplib server on loopback that records every request and
// answers what the test scripts (a reply, a slow reply, an error status).
#pragma once

#include "WaitUntil.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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
    int delayMs = 0; // waits this long before answering (cut short when the page stops)
};

class TestPage {
public:
    TestPage() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "/proc") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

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
    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec{req.method, req.target, req.path, req.body, req.get_header_value("Content-Type")};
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
        res.status = r.status;
        res.set_content(r.body, "application/json");
    }

    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::function<ScriptedReply(const RecordedRequest&)> script_;
    std::vector<RecordedRequest> requests_;
};

// A loopback port nobody listens on: connecting is refused at once.
inline int refusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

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
