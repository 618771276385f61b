// The simulator's HTTP server over cpp-httplib.
#include "SimulatorServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace velmar {

namespace {

void socketOptions(int sock) {
    int yes = 1;
    // SO_REUSEADDR lets a restart bind while old connections linger in TIME_WAIT; unlike
    // SO_REUSEPORT it never lets a second listener share the port.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int domain = 0;
    socklen_t len = sizeof domain;
    if (getsockopt(sock, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 && domain == AF_INET6)
        setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
}

// The socket's local address as "host:port" ("[host]:port" for IPv6); empty when unknown.
std::string localAddress(int sock) {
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
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    return {};
}

// The body of an error the library answers by itself (oversized or malformed request).
std::string libraryErrorText(int status) {
    switch (status) {
    case 413:
        return "The request body is larger than " + std::to_string(SimulatorServer::kMaxBody) + " bytes";
    case 414:
        return "The request path is too long";
    case 400:
        return "The request is malformed";
    default:
        return "The request failed with status " + std::to_string(status);
    }
}

} // namespace

SimulatorServer::SimulatorServer(std::shared_ptr<SimulatedHidLibrary> library) : api_(std::move(library)) {}

SimulatorServer::~SimulatorServer() {
    stop();
}

std::unique_ptr<httplib::Server> SimulatorServer::makeServer(int family, std::shared_ptr<int> socketOut) {
    auto server = std::make_unique<httplib::Server>();
    server->set_address_family(family);
    server->set_socket_options([socketOut](int sock) {
        socketOptions(sock);
        *socketOut = sock;
    });
    server->set_payload_max_length(kMaxBody);
    const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        SimulatorRequest request;
        request.method = req.method;
        request.path = req.path;
        request.body = req.body;
        request.host = req.get_header_value("Host");
        request.origin = req.get_header_value("Origin");
        const SimulatorReply reply = api_.handle(request);
        res.status = reply.status;
        if (!reply.location.empty())
            res.set_header("Location", reply.location);
        if (!reply.allow.empty())
            res.set_header("Allow", reply.allow);
        res.set_header("Cache-Control", "no-store");
        if (!reply.contentType.empty())
            res.set_content(reply.body, reply.contentType.c_str());
    };
    // cpp-httplib has no any-method registration: the one handler goes under every method it offers,
    // and the route table answers a wrong method with 405.
    server->Get(".*", serve);
    server->Post(".*", serve);
    server->Put(".*", serve);
    server->Delete(".*", serve);
    server->Options(".*", serve);
    server->Patch(".*", serve);
    // Errors the library produces itself (oversized body...) still get a JSON error body.
    server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            const SimulatorReply reply = SimulatorApi::error(res.status, libraryErrorText(res.status));
            res.set_content(reply.body, reply.contentType.c_str());
            return httplib::Server::HandlerResponse::Handled;
        }));
    return server;
}

bool SimulatorServer::start(int port, std::string& error) {
    std::lock_guard lock(mutex_);
    if (!servers_.empty())
        return true;
    if (port < 0 || port > 65535) {
        error = "Simulator: port " + std::to_string(port) + " is not a port number (0 to 65535)";
        return false;
    }
    auto v4Socket = std::make_shared<int>(-1);
    auto v6Socket = std::make_shared<int>(-1);
    auto v4 = makeServer(AF_INET, v4Socket);
    if (port == 0) {
        port = v4->bind_to_any_port("127.0.0.1"); // tests: an ephemeral port
        if (port < 0) {
            error = std::string("Simulator: could not bind 127.0.0.1: ") + std::strerror(errno);
            return false;
        }
    } else if (!v4->bind_to_port("127.0.0.1", port)) {
        error =
            "Simulator: could not bind 127.0.0.1 port " + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    auto v6 = makeServer(AF_INET6, v6Socket);
    const bool withV6 = v6->bind_to_port("::1", port);
    // The library listens with a backlog of 5, too short for a burst of clients connecting at once:
    // calling listen() again on the bound socket raises it.
    addresses_.clear();
    for (int sock : {*v4Socket, withV6 ? *v6Socket : -1}) {
        if (sock < 0)
            continue;
        ::listen(sock, SOMAXCONN);
        addresses_.push_back(localAddress(sock));
    }
    port_ = port;
    servers_.push_back(std::move(v4));
    if (withV6)
        servers_.push_back(std::move(v6));
    for (auto& server : servers_)
        threads_.emplace_back([s = server.get()] { s->listen_after_bind(); });
    // Requests are answered once start returns; a listener that cannot run is not waited for forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (auto& server : servers_)
        while (!server->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void SimulatorServer::stop() {
    std::lock_guard lock(mutex_);
    for (auto& server : servers_)
        server->stop();
    for (auto& thread : threads_)
        thread.join();
    threads_.clear();
    servers_.clear();
    addresses_.clear();
    port_ = 0;
}

bool SimulatorServer::isActive() const {
    std::lock_guard lock(mutex_);
    return !servers_.empty();
}

int SimulatorServer::port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

std::vector<std::string> SimulatorServer::boundAddresses() const {
    std::lock_guard lock(mutex_);
    return addresses_;
}

} // namespace velmar
