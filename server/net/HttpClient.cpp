// HTTP and HTTPS requests on Boost.Beast: each exchange a coroutine on its connection's strand, the
// caller waiting on its future.
#include "HttpClient.h"

#include "NetworkCoreImpl.h"
#include "TlsSupport.h"
#include "Url.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <sys/socket.h>

#include <cerrno>

#include <mutex>
#include <optional>

namespace velmar::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Held through a shared_ptr, and each https exchange receives its own copy of tls, so a running
// exchange keeps the context alive.
struct HttpClient::Context {
    // Made on the first https request: building it initialises OpenSSL and reads the system's
    // authorities (a few hundred certificates), which most runs of the program never need. Set once
    // under tlsOnce, read only after it.
    std::shared_ptr<ssl::context> tls;
    std::once_flag tlsOnce;
};

// One connection and everything that touches it; used by one exchange at a time, always on strand.
struct HttpClient::Connection {
    // The resolver and timer are bound to the strand, so their handlers run in turn with the
    // stream's. The key becomes origin, which release uses to pick the idle list.
    Connection(asio::io_context& io, std::string key)
        : strand(asio::make_strand(io)), resolver(strand), timer(strand), origin(std::move(key)) {}

    // The TCP layer under TLS when there is one. It requires open(): with neither stream set, it
    // dereferences an empty optional.
    beast::tcp_stream& lowest() { return tls ? beast::get_lowest_layer(*tls) : *plain; }
    bool open() const { return plain.has_value() || tls.has_value(); }

    // On strand: ends whatever the exchange waits for.
    void abort() {
        // Set before anything is cancelled. A coroutine resumed with operation_aborted, or even
        // with success, then reports the cancellation rather than a network error, because
        // exchangeOn and runExchange check aborted after every await.
        aborted = true;
        resolver.cancel();
        timer.cancel();
        if (open())
            lowest().close();
    }

    // Whether a kept connection still looks usable: the server has not closed it or sent anything
    // unasked. Called on the owning thread while no operation is pending.
    bool looksAlive() {
        if (!open())
            return false;
        char byte;
        // A one-byte non-blocking peek. 0 means the server closed the connection, and 1 means it
        // sent something unasked. Only "would block" means nothing is pending, so any other error
        // also counts as dead.
        const ssize_t n = ::recv(lowest().socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    asio::strand<asio::io_context::executor_type> strand;
    tcp::resolver resolver;
    asio::steady_timer timer;
    std::optional<beast::tcp_stream> plain;
    std::optional<ssl::stream<beast::tcp_stream>> tls;
    beast::flat_buffer buffer;
    const std::string origin;
    bool aborted = false; // on strand
    // Set by release and compared with idleKeep in acquire.
    std::chrono::steady_clock::time_point idleSince;
};

namespace {

// What runExchange hands back to send through the future.
struct Outcome {
    HttpClientResponse response;
    bool keepAlive = false;
    // Failed before the server could have seen the request: worth one more try on a new connection.
    bool retry = false;
};

// maxReply is used only in the body-limit message. Callers pass 0 where that error cannot occur.
std::string describe(const error_code& ec, std::size_t maxReply) {
    if (ec == beast::error::timeout)
        return "tempo esgotado";
    if (ec == http::error::body_limit)
        return "resposta maior que " + std::to_string(maxReply) + " bytes";
    if (ec == asio::error::operation_aborted)
        return "requisicao cancelada";
    return ec.message();
}

// One body of code for both the plain and the TLS stream. Deadlines always go on c.lowest(), the
// TCP layer.
template <typename Stream>
asio::awaitable<void> exchangeOn(Stream& stream, HttpClient::Connection& c, const Url& url,
                                 const HttpClientRequest& request, const std::string& userAgent, bool reused,
                                 Outcome& out) {
    error_code ec;
    http::request<http::string_body> req;
    req.method_string(request.method);
    req.target(url.target);
    req.version(11);
    req.set(http::field::host, url.hostHeader());
    req.set(http::field::user_agent, userAgent);
    for (const auto& [name, value] : request.headers.fields()) {
        // These fields are set by the client itself: Host from the URL above, Content-Length by
        // prepare_payload, Connection by keep_alive.
        if (HttpHeaders::sameName(name, "Host") || HttpHeaders::sameName(name, "Content-Length") ||
            HttpHeaders::sameName(name, "Connection") || HttpHeaders::sameName(name, "Transfer-Encoding"))
            continue;
        req.set(name, value);
    }
    req.body() = request.body;
    // prepare_payload sets Content-Length, which is 0 for an empty POST or PUT. A bodiless GET
    // gets no length field.
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT")
        req.prepare_payload();
    req.keep_alive(true);

    auto& low = c.lowest();
    // This deadline covers only the write. It is restarted once the request is out.
    low.expires_after(request.answerTimeout);
    co_await http::async_write(stream, req, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || c.aborted) {
        out.response.error =
            "falha ao enviar: " + describe(c.aborted ? asio::error::operation_aborted : ec, 0);
        // Only a connection kept from an earlier exchange is worth another try. A write failing on
        // a fresh connection is returned as is.
        out.retry = reused && !c.aborted;
        co_return;
    }
    // The answer's whole deadline runs from the end of the request.
    low.expires_after(request.answerTimeout);
    http::response_parser<http::string_body> parser;
    // Caps the header at 64 KiB. A body over maxReply ends the read with body_limit, which
    // describe reports with the limit.
    parser.header_limit(64 * 1024);
    parser.body_limit(request.maxReply);
    // A HEAD answer may carry a Content-Length with no body. Skipping makes the parser stop after
    // the header instead of waiting for bytes that never come.
    if (request.method == "HEAD")
        parser.skip(true);
    co_await http::async_read(stream, c.buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || c.aborted) {
        out.response.error = "falha na resposta: " +
                             describe(c.aborted ? asio::error::operation_aborted : ec, request.maxReply);
        // Retried only when no byte of the answer was parsed and the peer closed or reset the
        // connection. An answer read in part is never sent again.
        out.retry = reused && !c.aborted && !parser.got_some() &&
                    (ec == http::error::end_of_stream || ec == asio::error::connection_reset ||
                     ec == asio::error::eof);
        co_return;
    }
    // Clears the answer deadline so it does not carry over to the connection's next use.
    low.expires_never();
    auto res = parser.release();
    out.response.complete = true;
    out.response.status = static_cast<int>(res.result_int());
    for (const auto& field : res)
        out.response.headers.add(std::string(field.name_string()), std::string(field.value()));
    // send keeps the connection only when this is true and the answer was read whole.
    out.keepAlive = res.keep_alive();
    out.response.body = std::move(res.body());
}

// Every argument is taken by value, so the coroutine frame owns what it uses. On a connection that
// is not open yet, it first connects (literal address or name lookup, TCP connect, TLS handshake),
// then runs one exchange.
asio::awaitable<Outcome> runExchange(std::shared_ptr<HttpClient::Connection> c, Url url,
                                     HttpClientRequest request, std::shared_ptr<ssl::context> tls,
                                     std::string userAgent, bool reused) {
    Outcome out;
    out.response.reusedConnection = reused;
    // cancel() may have posted abort between acquire and the start of this coroutine.
    if (c->aborted) {
        out.response.error = "requisicao cancelada";
        co_return out;
    }
    if (!c->open()) {
        error_code ec;
        const auto deadline = std::chrono::steady_clock::now() + request.connectTimeout;
        std::vector<tcp::endpoint> endpoints;
        const auto literal = asio::ip::make_address(url.host, ec);
        if (!ec) {
            endpoints.emplace_back(literal, static_cast<unsigned short>(url.port));
        } else {
            // The lookup has no deadline of its own: a timer cancels it.
            c->timer.expires_at(deadline);
            // The timer's handler sees no error only when the deadline passed, not when it was
            // cancelled. Cancelling the resolver then makes async_resolve fail, which is reported
            // as a lookup failure. Capturing c keeps the connection alive until the handler runs.
            c->timer.async_wait([c](const error_code& e) {
                if (!e)
                    c->resolver.cancel();
            });
            // make_address left ec set for a non-literal host, so it is cleared before the lookup.
            ec.clear();
            auto results = co_await c->resolver.async_resolve(url.host, std::to_string(url.port),
                                                              asio::redirect_error(asio::use_awaitable, ec));
            c->timer.cancel();
            if (ec || c->aborted) {
                out.response.error = c->aborted ? "requisicao cancelada"
                                                : "falha ao resolver " + url.host + ": " + ec.message();
                co_return out;
            }
            for (const auto& r : results)
                endpoints.push_back(r.endpoint());
        }
        // The stream is created only now, on the strand. All https connections share one context,
        // which send made before spawning this.
        if (url.https)
            c->tls.emplace(c->strand, *tls);
        else
            c->plain.emplace(c->strand);
        auto& low = c->lowest();
        // The same deadline as the lookup, which the handshake also runs under. Lookup, connect
        // and handshake thus share one connectTimeout: with 4500 ms and a 1000 ms lookup, 3500 ms
        // remain.
        low.expires_at(deadline);
        co_await low.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || c->aborted) {
            out.response.error = c->aborted ? "requisicao cancelada"
                                 : ec == beast::error::timeout
                                     ? "tempo de conexao esgotado com " + url.hostHeader()
                                     : "falha na conexao com " + url.hostHeader() + ": " + ec.message();
            co_return out;
        }
        // Failing to set no_delay is not fatal; the error is ignored.
        low.socket().set_option(tcp::no_delay(true), ec);
        if (url.https) {
            // Host name checking is set up before the handshake. After a failure, verifyFailure
            // gives the certificate's reason when it has one, and the handshake error is used
            // otherwise.
            detail::verifyPeerAs(*c->tls, url.host);
            co_await c->tls->async_handshake(ssl::stream_base::client,
                                             asio::redirect_error(asio::use_awaitable, ec));
            if (ec || c->aborted) {
                const std::string why = detail::verifyFailure(c->tls->native_handle());
                out.response.error = c->aborted ? "requisicao cancelada"
                                                : "falha no TLS com " + url.hostHeader() + ": " +
                                                      (why.empty() ? describe(ec, 0) : why);
                co_return out;
            }
        }
    }
    if (url.https)
        co_await exchangeOn(*c->tls, *c, url, request, userAgent, reused, out);
    else
        co_await exchangeOn(*c->plain, *c, url, request, userAgent, reused, out);
    co_return out;
}

// The close is posted to the strand, where every use of the stream runs. The copied shared_ptr
// keeps the connection alive until it does.
void closeOnStrand(const std::shared_ptr<HttpClient::Connection>& c) {
    asio::post(c->strand, [c] {
        if (c->open())
            c->lowest().close();
    });
}

} // namespace

// The TLS context is built here only when there are extra authorities; otherwise the first https
// send builds it. If makeClientContext throws, call_once stays unset and the exception leaves the
// constructor.
HttpClient::HttpClient(NetworkCore& core, HttpClientOptions options)
    : core_(core), options_(std::move(options)), context_(std::make_shared<Context>()) {
    // Extra authorities are checked now, so that a bad one fails here rather than on a later request.
    if (!options_.trust.extraAuthoritiesPem.empty())
        std::call_once(context_->tlsOnce,
                       [this] { context_->tls = detail::makeClientContext(options_.trust); });
}

// Each abort is posted with its own shared_ptr, so those connections outlive the client until
// their strands run it.
HttpClient::~HttpClient() {
    cancel();
}

// Takes the most recently released connection for the origin and discards those idle longer than
// idleKeep or no longer alive. With idleKeep 30000 ms, one released 31 s ago is closed. Discarded
// connections are closed outside the lock, and a new connection is made when none is usable.
std::shared_ptr<HttpClient::Connection> HttpClient::acquire(const std::string& origin, bool& reused) {
    std::vector<std::shared_ptr<Connection>> stale;
    std::shared_ptr<Connection> found;
    {
        std::lock_guard lock(mutex_);
        auto it = idle_.find(origin);
        const auto now = std::chrono::steady_clock::now();
        while (it != idle_.end() && !it->second.empty() && !found) {
            auto c = std::move(it->second.back());
            it->second.pop_back();
            // The connection is out of every list and has no pending operation, so the peek in
            // looksAlive meets no other user.
            if (now - c->idleSince < options_.idleKeep && c->looksAlive())
                found = std::move(c);
            else
                stale.push_back(std::move(c));
        }
    }
    for (auto& c : stale)
        closeOnStrand(c);
    reused = found != nullptr;
    return found ? found : std::make_shared<Connection>(core_.impl().io, origin);
}

// At most maxIdlePerOrigin are kept: with 4, a fifth is closed. After cancel() everything is
// closed, so nothing re-enters idle_ once cancel has cleared it.
void HttpClient::release(std::shared_ptr<Connection> connection) {
    std::shared_ptr<Connection> dropped;
    {
        std::lock_guard lock(mutex_);
        auto& list = idle_[connection->origin];
        if (cancelled_ || list.size() >= options_.maxIdlePerOrigin) {
            dropped = std::move(connection);
        } else {
            connection->idleSince = std::chrono::steady_clock::now();
            list.push_back(std::move(connection));
        }
    }
    if (dropped)
        closeOnStrand(dropped);
}

// The answer arrives through a future that the I/O threads fulfil, so waiting on an I/O thread
// could wait on itself. That case fails at once.
HttpClientResponse HttpClient::send(const HttpClientRequest& request) {
    HttpClientResponse failed;
    if (NetworkCore::onIoThread()) {
        failed.error = "requisicao bloqueante numa thread de rede";
        return failed;
    }
    Url url;
    if (!parseUrl(request.url, url, failed.error))
        return failed;
    std::shared_ptr<ssl::context> tls;
    if (url.https) {
        std::call_once(context_->tlsOnce,
                       [this] { context_->tls = detail::makeClientContext(options_.trust); });
        tls = context_->tls;
    }
    // At most two attempts: the loop continues only when attempt 0 asks for a retry. The retry
    // goes through acquire again, which may hand back another kept connection.
    for (int attempt = 0;; ++attempt) {
        bool reused = false;
        auto c = acquire(url.origin(), reused);
        {
            // Checking cancelled_ and inserting under the lock that cancel() takes means each
            // connection is either in cancel's snapshot or refused here. An abort posted before
            // the coroutine starts is caught by its first check.
            std::lock_guard lock(mutex_);
            if (cancelled_) {
                failed.error = "requisicao cancelada";
                return failed;
            }
            active_.insert(c);
        }
        auto future = asio::co_spawn(c->strand, runExchange(c, url, request, tls, options_.userAgent, reused),
                                     asio::use_future);
        Outcome out;
        try {
            // get() rethrows whatever escaped the coroutine.
            out = future.get();
        } catch (const std::exception& e) {
            out.response.error = std::string("falha inesperada: ") + e.what();
        }
        {
            std::lock_guard lock(mutex_);
            active_.erase(c);
        }
        // A connection left halfway, after a time-out or failure, is closed rather than kept.
        if (out.response.complete && out.keepAlive)
            release(std::move(c));
        else
            closeOnStrand(c);
        if (out.retry && attempt == 0)
            continue;
        return out.response;
    }
}

HttpClientResponse HttpClient::get(const std::string& url) {
    HttpClientRequest request;
    request.url = url;
    return send(request);
}

HttpClientResponse HttpClient::postForm(const std::string& url, const std::string& form) {
    HttpClientRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.body = form;
    return send(request);
}

// Takes a snapshot under the lock and posts the aborts outside it. idle_ is cleared here, while
// each send removes its own entry from active_.
void HttpClient::cancel() {
    std::vector<std::shared_ptr<Connection>> toAbort;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        toAbort.assign(active_.begin(), active_.end());
        for (auto& [origin, list] : idle_)
            for (auto& c : list)
                toAbort.push_back(c);
        idle_.clear();
    }
    for (auto& c : toAbort)
        asio::post(c->strand, [c] { c->abort(); });
}

bool HttpClient::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

// The total over every origin.
std::size_t HttpClient::idleConnections() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [origin, list] : idle_)
        n += list.size();
    return n;
}

} // namespace velmar::net
