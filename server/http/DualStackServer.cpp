// One port on an IPv4 address and an IPv6 address.
#include "DualStackServer.h"

#include "ListenerSocket.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace velmar {

namespace {

// The socket's local address as "host:port" ("[host]:port" for IPv6); empty when unknown.
std::string localAddress(int sock) {
    // Runs one HTTP server per address family on a shared port, each listening on its own thread.
    // start() must bind the IPv4 host; with port 0 that bind picks the port and the IPv6 server
    // tries the same one. If the IPv6 bind fails, that server is left out without error. Each
    // server hands its socket to start through the socket-options callback, so start can raise the
    // backlog and record the local address. One mutex guards the servers, threads, addresses and
    // port.
    sockaddr_storage address{};
    socklen_t len = sizeof address;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&address), &len) != 0)
        return {};
    char host[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        // For example "[::1]:8080"; the brackets keep the address's colons apart from the port's.
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    return {};
}

} // namespace

DualStackServer::DualStackServer(std::string v4Host, std::string v6Host, Configure configure)
    : v4Host_(std::move(v4Host)), v6Host_(std::move(v6Host)), configure_(std::move(configure)) {}

DualStackServer::~DualStackServer() {
    stop();
}

void DualStackServer::routeEveryMethod(
    httplib::Server& server,
    const std::function<void(const httplib::Request&, httplib::Response&)>& handler) {
    // The ".*" pattern on every method sends every path to the one handler.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    server.Patch(".*", handler);
}

std::unique_ptr<httplib::Server> DualStackServer::makeServer(int family, std::shared_ptr<int> socketOut) {
    auto server = std::make_unique<httplib::Server>();
    server->set_address_family(family);
    // The callback runs when the server creates its listening socket; the stored descriptor is
    // what start reads after binding.
    server->set_socket_options([socketOut](int sock) {
        applyListenerSocketOptions(sock);
        *socketOut = sock;
    });
    // Both servers get the same configuration, so they answer alike.
    configure_(*server);
    return server;
}

bool DualStackServer::start(int port, std::string& error) {
    std::lock_guard lock(mutex_);
    // A second start while running succeeds and leaves the port as it is.
    if (!servers_.empty())
        return true;
    if (port < 0 || port > 65535) {
        error = "port " + std::to_string(port) + " is not a port number (0 to 65535)";
        return false;
    }
    auto v4Socket = std::make_shared<int>(-1);
    auto v6Socket = std::make_shared<int>(-1);
    auto v4 = makeServer(AF_INET, v4Socket);
    if (port == 0) {
        port = v4->bind_to_any_port(v4Host_);
        if (port < 0) {
            error = "could not bind " + v4Host_ + ": " + std::strerror(errno);
            return false;
        }
    } else if (!v4->bind_to_port(v4Host_, port)) {
        error = "could not bind " + v4Host_ + " port " + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    auto v6 = makeServer(AF_INET6, v6Socket);
    // A failed IPv6 bind is not an error: the service then listens on IPv4 only.
    const bool withV6 = v6->bind_to_port(v6Host_, port);
    servers_.push_back(std::move(v4));
    if (withV6)
        servers_.push_back(std::move(v6));
    // A -1 here marks a socket that was not bound and is skipped.
    for (int sock : {*v4Socket, withV6 ? *v6Socket : -1}) {
        if (sock < 0)
            continue;
        raiseListenBacklog(sock);
        addresses_.push_back(localAddress(sock));
    }
    port_ = port;
    // The sockets are already bound, so each thread only runs the accept loop.
    for (auto& server : servers_)
        threads_.emplace_back([s = server.get()] { s->listen_after_bind(); });
    // Requests are answered once start returns; a server that cannot run is not waited for forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The wait ends at the deadline even if a server never runs, and start still returns true.
    for (auto& server : servers_)
        while (!server->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void DualStackServer::stop() {
    std::lock_guard lock(mutex_);
    // Every server is told to stop before any join, so each listening thread can return.
    for (auto& server : servers_)
        server->stop();
    for (auto& thread : threads_)
        thread.join();
    threads_.clear();
    servers_.clear();
    addresses_.clear();
    port_ = 0;
}

bool DualStackServer::isActive() const {
    std::lock_guard lock(mutex_);
    return !servers_.empty();
}

std::vector<std::string> DualStackServer::boundAddresses() const {
    std::lock_guard lock(mutex_);
    return addresses_;
}

} // namespace velmar
