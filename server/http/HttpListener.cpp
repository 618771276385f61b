// The HTTP listener over cpp-httplib.
#include "HttpListener.h"

#include "ClientAddress.h"
#include "ListenerSocket.h"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace velmar {

namespace {

// Enough threads that many keep-alive clients at once do not queue behind each other.
constexpr std::size_t kThreads = 64;

} // namespace

HttpListener::HttpListener(Handler handler) : handler_(std::move(handler)) {}

HttpListener::~HttpListener() {
    stop();
}

std::unique_ptr<httplib::Server> HttpListener::makeServer(int family, std::shared_ptr<int> socketOut) {
    auto server = std::make_unique<httplib::Server>();
    server->set_address_family(family);
    server->set_socket_options([socketOut](int sock) {
        applyListenerSocketOptions(sock);
        *socketOut = sock;
    });
    server->set_payload_max_length(kMaxBody);
    server->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        WebRequest request;
        request.method = req.method;
        request.path = req.path;
        request.body = req.body;
        request.clientAddress = normalizaEnderecoCliente(req.remote_addr);
        request.host = req.get_header_value("Host");
        request.port = port();
        const WebReply reply = handler_(request);
        res.status = reply.status;
        if (!reply.location.empty())
            res.set_header("Location", reply.location);
        res.set_content(reply.body, reply.contentType.c_str());
    };
    // cpp-httplib has no any-method registration: the one handler goes under every method it offers.
    server->Get(".*", serve);
    server->Post(".*", serve);
    server->Put(".*", serve);
    server->Delete(".*", serve);
    server->Options(".*", serve);
    server->Patch(".*", serve);
    return server;
}

bool HttpListener::start(int port, std::string& error) {
    std::lock_guard lock(mutex_);
    if (!servers_.empty())
        return true;
    auto v4Socket = std::make_shared<int>(-1);
    auto v6Socket = std::make_shared<int>(-1);
    auto v4 = makeServer(AF_INET, v4Socket);
    if (port == 0) {
        port = v4->bind_to_any_port("0.0.0.0"); // tests: an ephemeral port
        if (port < 0) {
            error = std::string("Could not bind socket: ") + std::strerror(errno);
            return false;
        }
    } else if (!v4->bind_to_port("0.0.0.0", port)) {
        error = "Could not bind socket on port " + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    auto v6 = makeServer(AF_INET6, v6Socket);
    const bool withV6 = v6->bind_to_port("::", port);
    raiseListenBacklog(*v4Socket);
    if (withV6)
        raiseListenBacklog(*v6Socket);
    port_ = port;
    servers_.push_back(std::move(v4));
    if (withV6)
        servers_.push_back(std::move(v6));
    for (auto& server : servers_)
        threads_.emplace_back([s = server.get()] { s->listen_after_bind(); });
    for (auto& server : servers_)
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void HttpListener::stop() {
    std::lock_guard lock(mutex_);
    for (auto& server : servers_)
        server->stop();
    for (auto& thread : threads_)
        thread.join();
    threads_.clear();
    servers_.clear();
    port_ = 0;
}

bool HttpListener::isActive() const {
    std::lock_guard lock(mutex_);
    return !servers_.empty();
}

int HttpListener::port() const {
    return port_.load();
}

} // namespace velmar
