// One port on an IPv4 address and an IPv6 address: two cpp-httplib servers, each on its own thread,
// started and stopped together.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace velmar {

class DualStackServer {
public:
    // Adds the routes and limits to each of the two servers before they bind.
    using Configure = std::function<void(httplib::Server&)>;

    // cpp-httplib has no any-method registration: registers handler for every path under every
    // method the library offers.
    static void
    routeEveryMethod(httplib::Server& server,
                     const std::function<void(const httplib::Request&, httplib::Response&)>& handler);

    DualStackServer(std::string v4Host, std::string v6Host, Configure configure);
    ~DualStackServer();
    DualStackServer(const DualStackServer&) = delete;
    DualStackServer& operator=(const DualStackServer&) = delete;

    // Binds the IPv4 host on port (0 picks a free port, for tests), then the IPv6 host on the same
    // port; a machine without IPv6 runs on IPv4 alone. A port in use by anyone fails. False with
    // error filled when the IPv4 binding fails. Does nothing and returns true when running.
    bool start(int port, std::string& error);
    // Stops both servers and waits for their threads; safe when stopped.
    void stop();
    bool isActive() const;
    // The port listened on; 0 when stopped. Never blocks, so handlers may call it.
    int port() const { return port_.load(); }
    // "127.0.0.1:8091", "[::1]:8091": the local address of every listening socket; empty when stopped.
    std::vector<std::string> boundAddresses() const;

private:
    std::unique_ptr<httplib::Server> makeServer(int family, std::shared_ptr<int> socketOut);

    const std::string v4Host_;
    const std::string v6Host_;
    Configure configure_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<httplib::Server>> servers_;
    std::vector<std::thread> threads_;
    std::vector<std::string> addresses_;
    std::atomic<int> port_{0};
};

} // namespace velmar
