// The HTTP listener: every IPv4 and IPv6 address of the machine on one port, each request handed to
// the web module on a worker thread of the network core's HTTP server. Optionally a second one on
// another port speaking TLS, with the same handler, limits and lanes.
#pragma once

#include "WebMessages.h"

#include "base/Guarded.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace velmar {

struct Operation;

namespace net {
class HttpServer;
class NetworkCore;
class TlsServerContext;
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
    // The TLS listener on port (0: any free port), the same addresses as start; certificate and key
    // are PEM files (see net/TlsServerContext.h for the key's checks; keyMayBeLink false for a key the
    // program made). Fails, with error naming the port or the file, when the pair cannot be used or
    // the port cannot be opened. Does nothing when active.
    bool startTls(int port, const std::string& certificate, const std::string& key, bool keyMayBeLink,
                  std::string& error, bool& portInUse);
    // Reads the TLS listener's certificate and key again: new connections get the new pair, those open
    // keep theirs; a pair that cannot be used leaves the old one in use, error saying why. False with
    // error filled too when the TLS listener is not running. Any thread.
    bool reloadTls(std::string& error);
    // SHA-256 of the TLS listener's certificate ("AB:CD:..."); empty when it is not running. Any thread.
    std::string tlsFingerprint() const;
    // Stops both listeners, closes idle connections at once and waits at most a second for requests
    // in progress.
    void stop();
    bool isActive() const;
    int port() const;
    bool isTlsActive() const;
    int tlsPort() const;

private:
    std::unique_ptr<net::HttpServer> makeServer(std::shared_ptr<net::TlsServerContext> tls) const;

    Handler handler_;
    Opcoes opcoes_;
    std::shared_ptr<net::NetworkCore> core_; // before the servers: outlives them
    std::unique_ptr<net::HttpServer> server_;
    // Made by startTls, on the thread that starts and stops the listener.
    std::unique_ptr<net::HttpServer> tlsServer_;
    // The TLS listener's identity while it runs; reloads come from other threads.
    Guarded<std::shared_ptr<net::TlsServerContext>> tls_;
};

} // namespace velmar
