// The HTTP listener: every IPv4 and IPv6 address of the machine on one port, each request handed to
// the web module on a thread of the listener's pool.
#pragma once

#include "WebMessages.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace velmar {

class HttpListener {
public:
    using Handler = std::function<WebReply(const WebRequest&)>;

    explicit HttpListener(Handler handler);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Port 0 picks a free port (tests). Binds 0.0.0.0 and [::] (IPv6-only, so the two never clash) on port; a
    // port already in use by anyone fails (no SO_REUSEPORT). Does nothing when active. Returns false with
    // error filled when the IPv4 binding fails; a machine without IPv6 runs with IPv4 alone.
    bool start(int port, std::string& error);
    // Stops both bindings and waits for their threads.
    void stop();
    bool isActive() const;
    int port() const;

    // Largest request body accepted; a larger one is answered with status 413.
    static constexpr std::size_t kMaxBody = 1024 * 1024;

private:
    // socketOut receives the listening socket, so its backlog can be raised after binding.
    std::unique_ptr<httplib::Server> makeServer(int family, std::shared_ptr<int> socketOut);

    Handler handler_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<httplib::Server>> servers_;
    std::vector<std::thread> threads_;
    std::atomic<int> port_{0};
};

} // namespace velmar
