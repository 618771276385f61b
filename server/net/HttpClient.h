// HTTP and HTTPS requests out of the program (the processing page, the image address, the URL check):
// a connect deadline and one deadline for the whole answer, a reply size cap, certificates and host
// names checked, no redirects followed, connections kept and reused per scheme/host/port, and a
// cancel that wakes every waiting request at once.
#pragma once

#include "HttpHeaders.h"
#include "TlsTrust.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace velmar::net {

class NetworkCore;

struct HttpClientRequest {
    std::string method = "GET";
    // "http://host[:port]/path?query" or https; characters outside printable ASCII go out escaped.
    std::string url;
    // Sent as they are; Host, Content-Length and Connection are the client's.
    HttpHeaders headers;
    std::string body;
    // Name lookup, TCP connect and TLS handshake together.
    std::chrono::milliseconds connectTimeout{4500};
    // From the end of the request to the last byte of the answer.
    std::chrono::milliseconds answerTimeout{2000};
    // Largest answer body; a larger one fails the exchange (and the connection is dropped).
    std::size_t maxReply = 1024 * 1024;
};

struct HttpClientResponse {
    // An answer was read whole, whatever its status (a 3xx is returned as it is, not followed).
    bool complete = false;
    int status = 0;
    HttpHeaders headers;
    std::string body;
    // Why not complete: time-out, refused, certificate, too large, cancelled...
    std::string error;
    // The exchange went over a connection kept from an earlier one.
    bool reusedConnection = false;
};

struct HttpClientOptions {
    TlsTrust trust;
    // Kept-alive connections per scheme/host/port, and how long one may wait unused.
    std::size_t maxIdlePerOrigin = 4;
    std::chrono::milliseconds idleKeep{30000};
    std::string userAgent = "VelmarSrv";
};

class HttpClient {
public:
    // core must outlive the client. Throws std::runtime_error when an extra authority is not PEM.
    explicit HttpClient(NetworkCore& core, HttpClientOptions options = {});
    // cancel(); no send may still be running.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // One exchange; blocks the calling thread (never an I/O thread of the core: that fails at once)
    // until the answer, a deadline or cancel(). Callable from several threads at once. A kept
    // connection the server had closed before our request is replaced by a new one once.
    HttpClientResponse send(const HttpClientRequest& request);
    HttpClientResponse get(const std::string& url);
    // POST with an application/x-www-form-urlencoded body.
    HttpClientResponse postForm(const std::string& url, const std::string& form);

    // From any thread: every send in progress fails at once with "requisicao cancelada", later ones
    // too, and kept connections are closed. Used at shutdown.
    void cancel();
    bool isCancelled() const;

    // Kept connections waiting for reuse (tests).
    std::size_t idleConnections() const;

    struct Connection;

private:
    std::shared_ptr<Connection> acquire(const std::string& origin, bool& reused);
    void release(std::shared_ptr<Connection> connection);

    NetworkCore& core_;
    const HttpClientOptions options_;
    struct Context;
    std::shared_ptr<Context> context_;
    mutable std::mutex mutex_;
    bool cancelled_ = false;                                               // guarded by mutex_
    std::map<std::string, std::vector<std::shared_ptr<Connection>>> idle_; // guarded by mutex_
    std::set<std::shared_ptr<Connection>> active_;                         // guarded by mutex_
};

} // namespace velmar::net
