// The HTTP listener: every IPv4 and IPv6 address of the machine on one port, each request handed to
// the web module on a worker thread of the network core's HTTP server.
#pragma once

#include "WebMessages.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace velmar {

struct Operation;

namespace net {
class HttpServer;
class NetworkCore;
} // namespace net

class HttpListener {
public:
    using Handler = std::function<WebReply(const WebRequest&)>;

    // Largest request body accepted whatever its framing; a larger one is answered with status 413.
    static constexpr std::size_t kMaxBody = 1024 * 1024;
    // Open connections one client address may hold when the settings do not say otherwise.
    static constexpr std::size_t kMaxConexoesCliente = 256;
    // Threads for the calls of one kind of wait, and how many such calls may wait in all (running and
    // queued). Enrolments serialise on the enrolment lock, so more threads would only wait longer.
    static constexpr std::size_t kThreadsEspera = 4;
    static constexpr std::size_t kEmEspera = 16;

    struct Opcoes {
        // Open connections one client address may hold; more are closed at once.
        std::size_t maxConexoesCliente = kMaxConexoesCliente;
        // The operation a request calls when it may wait long (on a device or a remote page), or
        // nullptr. Such requests run on threads of their own per kind of wait, never on those every
        // other request needs; beyond kEmEspera of a kind, ocupado answers at once. Both run before a
        // thread is given to the request, and must not block.
        std::function<const Operation*(const WebRequest&)> aguarda;
        std::function<WebReply(const WebRequest&, const Operation&)> ocupado;
    };

    explicit HttpListener(Handler handler);
    HttpListener(Handler handler, Opcoes opcoes);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Binds 0.0.0.0 and [::] (IPv6-only, so the two never clash) on port; port 0 picks a free port
    // (tests). A port already in use by anyone on either family fails. Does nothing when active.
    // Returns false with error filled (naming the port) when it cannot listen; a machine without IPv6
    // runs with IPv4 alone.
    bool start(int port, std::string& error);
    // The same; portInUse tells a port held by someone else apart from every other failure.
    bool start(int port, std::string& error, bool& portInUse);
    // Stops listening, closes idle connections at once and waits at most a second for requests in
    // progress.
    void stop();
    bool isActive() const;
    int port() const;

private:
    Handler handler_;
    std::shared_ptr<net::NetworkCore> core_; // before server_: outlives it
    std::unique_ptr<net::HttpServer> server_;
};

} // namespace velmar
