// An HTTP/1.1 server on one port of an IPv4 and an IPv6 address: slow or idle clients cost a socket
// and a timer, never a thread; handlers run on a bounded worker pool.
#pragma once

#include "HttpMessages.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmar::net {

class NetworkCore;
class TlsServerContext;

// Threads of their own for requests that may wait long (on a device, on a remote page), so that a
// flood of them never takes the threads every other request needs.
struct HttpLane {
    std::string name; // in the log line when it is full
    std::size_t threads = 4;
    // Requests that may wait for one of the lane's threads; beyond them refuse answers at once.
    std::size_t queue = 12;
    // The answer for a request the full lane cannot take. Runs on an I/O thread: must not block.
    std::function<HttpResponse(const HttpRequest&)> refuse;
};

struct HttpServerOptions {
    // 127.0.0.1 and ::1 only (the simulator API) instead of every address of the machine.
    bool loopbackOnly = false;
    // Beyond this many open connections a new one is closed as soon as it is accepted.
    std::size_t maxConnections = 10000;
    // Beyond this many open connections from one client address a new one from it is closed as soon
    // as it is accepted, so one client cannot take every connection and lock the others out.
    std::size_t maxConnectionsPerClient = 256;
    // Largest request body, whatever the framing; a larger one is answered 413 and the connection
    // closed without reading the rest.
    std::size_t maxBody = 1024 * 1024;
    // Largest request line plus header fields; a larger one is answered 431.
    std::size_t maxHeader = 16 * 1024;
    // From the connection (or the first byte of a later request) to the end of the header.
    std::chrono::milliseconds headerTimeout{10000};
    // The body must arrive within max(bodyTimeoutFloor, its size / bodyMinBytesPerSecond); a chunked
    // body is allowed the time of a maxBody one.
    std::chrono::milliseconds bodyTimeoutFloor{10000};
    std::size_t bodyMinBytesPerSecond = 64 * 1024;
    // A kept-alive connection with no new request for this long is closed.
    std::chrono::milliseconds keepAliveIdle{5000};
    // Writing one response.
    std::chrono::milliseconds writeTimeout{10000};
    // On stop, how long requests already being handled may take to be answered.
    std::chrono::milliseconds stopGrace{1000};
    // Handler threads and the number of requests that may wait for one; a request finding the queue
    // full is answered 503.
    std::size_t workerThreads = 16;
    std::size_t workerQueue = 1024;
    // Which lane handles a request: 0 the worker threads above, i the lane lanes[i - 1]. Runs on an
    // I/O thread before the request is handed on: must not block. Unset: every request takes 0.
    std::vector<HttpLane> lanes;
    std::function<std::size_t(const HttpRequest&)> laneOf;
    // When set, every connection speaks TLS with the context's identity at the time it is accepted
    // (the handshake within headerTimeout); a client that cannot agree on a protocol and suite is
    // closed and logged.
    std::shared_ptr<TlsServerContext> tls;
    // Starts every log line of this server ("HTTP", "HTTPS", "Simulador").
    std::string logName = "HTTP";
    // The response for a failure the server answers by itself (400, 413, 415, 431, 500, 503);
    // a short plain text when not set.
    std::function<HttpResponse(int status, const std::string& reason)> errorResponse;
};

// The outcome of HttpServer::start.
struct BindResult {
    bool ok = false;
    // The port is held by someone else on one of the two families.
    bool portInUse = false;
    std::string error;
};

class HttpServer {
public:
    // Called on a worker thread, possibly several at once. An exception becomes a 500.
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // core must outlive the server.
    HttpServer(NetworkCore& core, Handler handler, HttpServerOptions options = {});
    // stop().
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the IPv4 address on port (0 picks a free port, for tests), then the IPv6 address on the
    // same port (IPv6-only, so the two never clash) and starts accepting. A port held by anyone on
    // either family fails with portInUse; a machine without IPv6 runs on IPv4 alone. Every failure
    // is logged with its reason. Does nothing and succeeds when already running.
    BindResult start(int port);
    // Stops accepting, closes idle connections at once, gives requests being handled stopGrace to
    // be answered, then closes the rest; returns when the handlers have returned. Safe when stopped.
    // Never call it from a handler or an I/O thread: it waits for both.
    void stop();

    bool isActive() const;
    // The port listened on; 0 when stopped.
    int port() const;
    // "127.0.0.1:8080", "[::1]:8080": every listening socket's local address; empty when stopped.
    std::vector<std::string> boundAddresses() const;
    // Connections open now, and accepted since the start (tests and benchmarks).
    std::size_t openConnections() const;
    std::uint64_t acceptedConnections() const;

    class Instance;

private:
    NetworkCore& core_;
    Handler handler_;
    HttpServerOptions options_;
    mutable std::mutex mutex_;
    std::shared_ptr<Instance> instance_; // guarded by mutex_
};

} // namespace velmar::net
