// An HTTP/1.1 server on Boost.Beast: one coroutine per connection on its own strand, handlers on a
// worker pool.
#include "HttpServer.h"

#include "AsyncSupport.h"
#include "NetworkCoreImpl.h"
#include "TlsServerContextImpl.h"
#include "Url.h"
#include "WorkerPool.h"
#include "base/OperatorLog.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <optional>
#include <type_traits>
#include <unordered_map>

namespace velmar::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

enum class Phase { Reading, Idle, Handling, Writing };

// What stopping the server needs of a connection, whatever its stream.
struct SessionBase {
    virtual ~SessionBase() = default;
    // On the connection's strand: every operation in progress ends at once.
    virtual void close() = 0;
    virtual asio::any_io_executor executor() = 0;
    Phase phase = Phase::Reading; // touched only on the stream's strand
    std::string peer;
    // While a live answer waits for its next piece: the timer it waits on (the strand only), which a
    // stopping server cancels.
    asio::steady_timer* pieceWait = nullptr;
};

using PlainStream = beast::tcp_stream;
// Beast's wrapper writes a response's header and body as one TLS record where Asio's own stream would
// write one per buffer.
using SecureStream = beast::ssl_stream<beast::tcp_stream>;

template <typename Stream>
struct Session final : SessionBase {
    explicit Session(tcp::socket socket) : stream(std::move(socket)) {}
    // The connection keeps the context it was accepted with, whatever replaces it meanwhile.
    Session(tcp::socket socket, std::shared_ptr<ssl::context> tls)
        : context(std::move(tls)), stream(std::move(socket), *context) {}
    void close() override { beast::get_lowest_layer(stream).close(); }
    asio::any_io_executor executor() override { return stream.get_executor(); }
    // Deadlines are the TCP stream's, under the TLS layer when there is one.
    void expiresAfter(std::chrono::steady_clock::duration limit) {
        beast::get_lowest_layer(stream).expires_after(limit);
    }
    std::shared_ptr<ssl::context> context; // before stream, which refers to it
    Stream stream;
};

// A failure the server answers by itself; 0 when the connection is simply closed (the client left,
// a deadline passed and the socket is already gone).
int statusFor(const error_code& ec) {
    if (ec == http::error::body_limit)
        return 413;
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        return 431;
    if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
        return 400;
    return 0;
}

std::string reasonFor(int status, const HttpServerOptions& options) {
    switch (status) {
    case 400:
        return "Requisicao malformada";
    case 413:
        return "Corpo da requisicao maior que " + std::to_string(options.maxBody) + " bytes";
    case 415:
        return "Content-Encoding nao suportado (apenas identity)";
    case 431:
        return "Cabecalho da requisicao maior que " + std::to_string(options.maxHeader) + " bytes";
    case 404:
        return "Arquivo nao encontrado";
    case 503:
        return "Servidor ocupado, tente novamente";
    default:
        return "Erro interno";
    }
}

bool safeHeaderText(const std::string& text) {
    return text.find_first_of("\r\n") == std::string::npos;
}

HttpRequest toRequest(http::request<http::string_body>&& req, const std::string& peer, int port) {
    HttpRequest out;
    out.method = std::string(req.method_string());
    out.target = std::string(req.target());
    const auto q = out.target.find('?');
    out.path = percentDecode(std::string_view(out.target).substr(0, q));
    if (q != std::string::npos)
        out.query = out.target.substr(q + 1);
    out.version = req.version();
    for (const auto& field : req)
        out.headers.add(std::string(field.name_string()), std::string(field.value()));
    out.body = std::move(req.body());
    out.peerAddress = peer;
    out.localPort = port;
    return out;
}

bool statusHasNoBody(int status) {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// The status and the handler's header fields, but those the server sets itself or that could split
// the header.
template <typename Body>
void fillHeader(http::response<Body>& res, const HttpResponse& response, unsigned version, bool keepAlive) {
    res.version(version);
    res.result(static_cast<unsigned>(response.status));
    for (auto& [name, value] : response.headers.fields()) {
        if (HttpHeaders::sameName(name, "Content-Length") || HttpHeaders::sameName(name, "Connection") ||
            HttpHeaders::sameName(name, "Transfer-Encoding") || !safeHeaderText(name) ||
            !safeHeaderText(value) || name.empty())
            continue;
        res.insert(name, value);
    }
    res.keep_alive(keepAlive);
}

http::response<http::string_body> toBeast(HttpResponse&& response, unsigned version, bool head,
                                          bool keepAlive) {
    http::response<http::string_body> res;
    fillHeader(res, response, version, keepAlive);
    const bool noBody = statusHasNoBody(response.status);
    if (noBody)
        response.body.clear();
    const std::size_t length = response.body.size();
    if (!head)
        res.body() = std::move(response.body);
    if (!noBody)
        res.content_length(length);
    return res;
}

} // namespace

class HttpServer::Instance : public std::enable_shared_from_this<Instance> {
public:
    Instance(asio::io_context& io, Handler handler, HttpServerOptions options)
        : io_(io), handler_(std::move(handler)), options_(std::move(options)),
          pool_(options_.workerThreads, options_.workerQueue) {
        // Every request of a lane may block: each one wakes a thread of its own.
        for (const auto& lane : options_.lanes) {
            lanePools_.push_back(std::make_unique<WorkerPool>(lane.threads, lane.queue, lane.threads));
            laneLogs_.push_back(std::make_unique<detail::LogGate>(std::chrono::seconds(10)));
        }
    }

    BindResult bind(int port);
    void startAccepting();
    void stop();

    int port() const { return port_; }
    std::vector<std::string> addresses() const { return addresses_; }
    std::size_t open() const { return open_.load(); }
    std::uint64_t accepted() const { return accepted_.load(); }

private:
    asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor);
    template <typename Stream>
    asio::awaitable<void> serve(std::shared_ptr<Session<Stream>> session);
    // The TLS handshake within the header deadline; false when it failed (logged, rate-limited).
    asio::awaitable<bool> handshake(Session<SecureStream>& s);
    // Sends the TLS close alert within the write deadline.
    asio::awaitable<void> goodbye(Session<SecureStream>& s);
    template <typename Stream>
    asio::awaitable<void> lingerClose(Session<Stream>& session);
    // Sends response.file from disk a piece at a time, each piece with its own deadline; for HEAD only
    // the header with the file's length. False when the connection failed.
    template <typename Stream>
    asio::awaitable<bool> writeFile(Session<Stream>& s, HttpResponse response, unsigned version, bool head,
                                    bool keepAlive);
    // Sends body, then the pieces of response.more as the client takes them, each made on a thread of
    // pool only once the one before is written; for HEAD only the header. False when the connection
    // failed or the answer was cut short.
    template <typename Stream>
    asio::awaitable<bool> writePieces(Session<Stream>& s, HttpResponse response, unsigned version, bool head,
                                      bool keepAlive, WorkerPool& pool);
    // Waits, holding no thread, for the next piece of a live answer (response.awaitMore), sending the
    // idle piece meanwhile. Nothing when the connection failed or the server stops.
    struct AwaitedPiece {
        std::string piece;
        bool more = false;
    };
    template <typename Stream>
    asio::awaitable<std::optional<AwaitedPiece>> awaitPiece(Session<Stream>& s, const HttpResponse& response,
                                                            bool chunked);
    HttpResponse call(const HttpRequest& request);
    // The lane a request goes to (0: the worker pool); an unknown or failing choice is 0.
    std::size_t laneFor(const HttpRequest& request) const;
    HttpResponse refused(std::size_t lane, const HttpRequest& request);
    HttpResponse errorResponse(int status) const;
    void finish(SessionBase* session);
    // Counts the connection as open and runs it; the caller has counted its client.
    template <typename Stream>
    void launch(std::shared_ptr<Session<Stream>> session);
    // Runs fn on each session's strand (fn decides by its phase) and waits until every one has run.
    void forEachSession(std::function<void(SessionBase&)> fn);
    bool waitForSessions(std::chrono::milliseconds limit);
    std::string bindError(const std::string& where, int port, const error_code& ec) const;

    asio::io_context& io_;
    const Handler handler_;
    const HttpServerOptions options_;
    WorkerPool pool_;
    std::vector<std::unique_ptr<WorkerPool>> lanePools_;     // one per options_.lanes
    std::vector<std::unique_ptr<detail::LogGate>> laneLogs_; // one per options_.lanes
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;
    std::vector<std::string> addresses_; // set before accepting starts, constant after
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> open_{0};
    std::atomic<std::uint64_t> accepted_{0};
    std::mutex sessionsMutex_;
    std::condition_variable sessionsGone_;
    std::unordered_map<SessionBase*, std::weak_ptr<SessionBase>> sessions_; // guarded by sessionsMutex_
    std::unordered_map<std::string, std::size_t> perClient_;                // guarded by sessionsMutex_
    detail::LogGate busyLog_{std::chrono::seconds(10)};
    detail::LogGate fullLog_{std::chrono::seconds(10)};
    detail::LogGate clientFullLog_{std::chrono::seconds(10)};
    detail::LogGate acceptLog_{std::chrono::seconds(10)};
    detail::LogGate handshakeLog_{std::chrono::seconds(10)};
};

std::string HttpServer::Instance::bindError(const std::string& where, int port, const error_code& ec) const {
    return options_.logName + ": nao foi possivel abrir " + where + " porta " + std::to_string(port) + ": " +
           ec.message();
}

BindResult HttpServer::Instance::bind(int requestedPort) {
    const auto v4 = asio::ip::make_address(options_.loopbackOnly ? "127.0.0.1" : "0.0.0.0");
    const auto v6 = asio::ip::make_address(options_.loopbackOnly ? "::1" : "::");
    BindResult result;
    // With port 0 the IPv6 side may find the free IPv4 port taken; another free port is tried.
    for (int attempt = 0; attempt < 8; ++attempt) {
        acceptors_.clear();
        error_code ec;
        auto a4 = std::make_unique<tcp::acceptor>(asio::make_strand(io_));
        a4->open(tcp::v4(), ec);
        if (!ec)
            a4->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            a4->bind({v4, static_cast<unsigned short>(requestedPort)}, ec);
        if (!ec)
            a4->listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            result.portInUse = ec == asio::error::address_in_use;
            result.error = bindError(v4.to_string(), requestedPort, ec);
            escreveLog(result.error);
            return result;
        }
        const int port = a4->local_endpoint().port();
        auto a6 = std::make_unique<tcp::acceptor>(asio::make_strand(io_));
        a6->open(tcp::v6(), ec);
        if (!ec)
            a6->set_option(asio::ip::v6_only(true), ec);
        if (!ec)
            a6->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            a6->bind({v6, static_cast<unsigned short>(port)}, ec);
        if (!ec)
            a6->listen(asio::socket_base::max_listen_connections, ec);
        if (ec == asio::error::address_in_use) {
            if (requestedPort == 0)
                continue;
            result.portInUse = true;
            result.error = bindError("[" + v6.to_string() + "]", port, ec);
            escreveLog(result.error);
            return result;
        }
        acceptors_.push_back(std::move(a4));
        if (ec) {
            // No IPv6 on this machine (or no ::1): IPv4 alone serves, and the log says why.
            escreveLog(bindError("[" + v6.to_string() + "]", port, ec) + "; seguindo apenas com IPv4");
        } else {
            acceptors_.push_back(std::move(a6));
        }
        port_ = port;
        for (const auto& a : acceptors_) {
            const auto endpoint = a->local_endpoint();
            addresses_.push_back(endpoint.address().is_v6()
                                     ? "[" + endpoint.address().to_string() + "]:" + std::to_string(port)
                                     : endpoint.address().to_string() + ":" + std::to_string(port));
        }
        result.ok = true;
        return result;
    }
    result.error = options_.logName + ": nenhuma porta livre comum a IPv4 e IPv6";
    escreveLog(result.error);
    return result;
}

void HttpServer::Instance::startAccepting() {
    for (auto& a : acceptors_)
        asio::co_spawn(a->get_executor(), acceptLoop(*a), asio::detached);
}

asio::awaitable<void> HttpServer::Instance::acceptLoop(tcp::acceptor& acceptor) {
    auto self = shared_from_this();
    for (;;) {
        error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(asio::make_strand(io_),
                                                            asio::redirect_error(asio::use_awaitable, ec));
        if (stopping_)
            co_return;
        if (ec) {
            if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
                co_return;
            // Out of descriptors and the like: try again shortly rather than spin.
            acceptLog_.log(options_.logName + ": falha ao aceitar conexao: " + ec.message());
            asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        if (open_.load() >= options_.maxConnections) {
            fullLog_.log(options_.logName + ": limite de " + std::to_string(options_.maxConnections) +
                         " conexoes abertas atingido; conexao recusada");
            socket.close(ec);
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        const auto remote = socket.remote_endpoint(ec);
        if (ec)
            continue;
        std::string peer = detail::peerText(remote.address());
        bool clientFull = false;
        {
            std::lock_guard lock(sessionsMutex_);
            std::size_t& count = perClient_[peer];
            clientFull = count >= options_.maxConnectionsPerClient;
            if (!clientFull)
                ++count;
            else if (count == 0)
                perClient_.erase(peer);
        }
        if (clientFull) {
            clientFullLog_.log(options_.logName + ": limite de " +
                               std::to_string(options_.maxConnectionsPerClient) + " conexoes abertas de " +
                               peer + " atingido; conexao recusada");
            socket.close(ec);
            continue;
        }
        if (options_.tls) {
            auto session =
                std::make_shared<Session<SecureStream>>(std::move(socket), options_.tls->impl().context());
            session->peer = std::move(peer);
            launch(std::move(session));
        } else {
            auto session = std::make_shared<Session<PlainStream>>(std::move(socket));
            session->peer = std::move(peer);
            launch(std::move(session));
        }
    }
}

template <typename Stream>
void HttpServer::Instance::launch(std::shared_ptr<Session<Stream>> session) {
    {
        std::lock_guard lock(sessionsMutex_);
        sessions_.emplace(session.get(), session);
    }
    ++open_;
    ++accepted_;
    auto executor = session->stream.get_executor();
    asio::co_spawn(executor, serve(std::move(session)), asio::detached);
}

void HttpServer::Instance::finish(SessionBase* session) {
    std::lock_guard lock(sessionsMutex_);
    sessions_.erase(session);
    if (const auto it = perClient_.find(session->peer); it != perClient_.end() && --it->second == 0)
        perClient_.erase(it);
    --open_;
    sessionsGone_.notify_all();
}

HttpResponse HttpServer::Instance::errorResponse(int status) const {
    const std::string reason = reasonFor(status, options_);
    if (options_.errorResponse)
        return options_.errorResponse(status, reason);
    HttpResponse response;
    response.status = status;
    response.headers.set("Content-Type", "text/plain; charset=utf-8");
    response.body = reason;
    return response;
}

std::size_t HttpServer::Instance::laneFor(const HttpRequest& request) const {
    if (!options_.laneOf || lanePools_.empty())
        return 0;
    try {
        const std::size_t lane = options_.laneOf(request);
        return lane <= lanePools_.size() ? lane : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

HttpResponse HttpServer::Instance::refused(std::size_t lane, const HttpRequest& request) {
    const HttpLane& l = options_.lanes[lane - 1];
    laneLogs_[lane - 1]->log(options_.logName + ": limite de " + std::to_string(l.threads + l.queue) +
                             " requisicoes em espera (" + l.name + ") atingido; " + request.method + " " +
                             request.path + " respondida de imediato");
    try {
        if (l.refuse)
            return l.refuse(request);
    } catch (const std::exception& e) {
        escreveLog(options_.logName + ": erro inesperado ao recusar " + request.path + ": " + e.what());
    }
    HttpResponse response = errorResponse(503);
    response.headers.set("Retry-After", "1");
    return response;
}

HttpResponse HttpServer::Instance::call(const HttpRequest& request) {
    try {
        return handler_(request);
    } catch (const std::exception& e) {
        escreveLog(options_.logName + ": erro inesperado em " + request.method + " " + request.path + ": " +
                   e.what());
    } catch (...) {
        escreveLog(options_.logName + ": erro inesperado em " + request.method + " " + request.path);
    }
    return errorResponse(500);
}

template <typename Stream>
asio::awaitable<void> HttpServer::Instance::lingerClose(Session<Stream>& session) {
    // The client may still be sending the body refused: closing at once would reset the connection
    // and could destroy the answer before the client reads it. Our side is shut, then a bounded
    // amount is read and dropped so the answer gets through.
    error_code ec;
    beast::get_lowest_layer(session.stream).socket().shutdown(tcp::socket::shutdown_send, ec);
    session.expiresAfter(std::chrono::milliseconds(500));
    std::vector<char> sink(16 * 1024);
    std::size_t total = 0;
    while (!ec && total < 1024 * 1024) {
        total += co_await session.stream.async_read_some(asio::buffer(sink),
                                                         asio::redirect_error(asio::use_awaitable, ec));
    }
}

template <typename Stream>
asio::awaitable<bool> HttpServer::Instance::writeFile(Session<Stream>& s, HttpResponse response,
                                                      unsigned version, bool head, bool keepAlive) {
    error_code ec;
    http::file_body::value_type file;
    file.open(response.file.c_str(), beast::file_mode::scan, ec);
    if (ec) {
        // Gone since the handler found it.
        auto res = toBeast(errorResponse(404), version, head, keepAlive);
        s.expiresAfter(options_.writeTimeout);
        co_await http::async_write(s.stream, res, asio::redirect_error(asio::use_awaitable, ec));
        co_return !ec;
    }
    if (head) {
        http::response<http::empty_body> res;
        fillHeader(res, response, version, keepAlive);
        res.content_length(file.size());
        s.expiresAfter(options_.writeTimeout);
        co_await http::async_write(s.stream, res, asio::redirect_error(asio::use_awaitable, ec));
        co_return !ec;
    }
    http::response<http::file_body> res;
    fillHeader(res, response, version, keepAlive);
    res.content_length(file.size());
    res.body() = std::move(file);
    http::response_serializer<http::file_body> serializer(res);
    // Memory stays at one piece whatever the size of the file and however slowly the client reads;
    // a client that takes nothing for writeTimeout is dropped.
    while (!serializer.is_done()) {
        s.expiresAfter(options_.writeTimeout);
        co_await http::async_write_some(s.stream, serializer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            co_return false;
    }
    co_return true;
}

template <typename Stream>
asio::awaitable<bool> HttpServer::Instance::writePieces(Session<Stream>& s, HttpResponse response,
                                                        unsigned version, bool head, bool keepAlive,
                                                        WorkerPool& pool) {
    error_code ec;
    // An HTTP/1.0 client knows no chunks: its answer ends where the connection does.
    const bool chunked = version >= 11;
    http::response<http::empty_body> res;
    fillHeader(res, response, version, keepAlive && chunked);
    if (chunked)
        res.chunked(true);
    http::response_serializer<http::empty_body> header(res);
    s.expiresAfter(options_.writeTimeout);
    co_await http::async_write_header(s.stream, header, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || head)
        co_return !ec && chunked;
    auto more = std::move(response.more);
    std::string piece = std::move(response.body);
    response.body.clear();
    bool last = false;
    auto post = [&pool](std::function<void()> job) { return pool.tryPost(std::move(job)); };
    for (;;) {
        // An empty chunk would end the answer: empty pieces are not sent.
        if (!piece.empty()) {
            s.expiresAfter(options_.writeTimeout);
            if (chunked)
                co_await asio::async_write(s.stream, http::make_chunk(asio::buffer(piece)),
                                           asio::redirect_error(asio::use_awaitable, ec));
            else
                co_await asio::async_write(s.stream, asio::buffer(piece),
                                           asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                co_return false;
        }
        if (last || stopping_)
            break;
        if (response.awaitMore) {
            auto awaited = co_await awaitPiece(s, response, chunked);
            if (!awaited)
                co_return false;
            piece = std::move(awaited->piece);
            last = !awaited->more;
            continue;
        }
        // The next piece is made only now that the client has taken the last one, and off the I/O
        // thread: memory stays at one piece however slowly the client reads.
        struct Made {
            std::string piece;
            bool more = false;
            std::string error;
        };
        auto job = [more]() {
            Made made;
            try {
                made.more = more(made.piece);
            } catch (const std::exception& e) {
                made.error = e.what();
            } catch (...) {
                made.error = "erro desconhecido";
            }
            return made;
        };
        auto [ran, made] = co_await detail::runElsewhere<Made>(post, std::move(job), asio::use_awaitable);
        if (!ran || !made.error.empty()) {
            busyLog_.log(options_.logName + ": resposta interrompida: " +
                         (ran ? made.error : std::string("fila de requisicoes cheia")));
            co_return false;
        }
        piece = std::move(made.piece);
        last = !made.more;
    }
    if (!last)
        co_return false; // stopping: the answer is cut short rather than delay the stop
    if (!chunked)
        co_return false; // the close ends the answer
    s.expiresAfter(options_.writeTimeout);
    co_await asio::async_write(s.stream, http::make_chunk_last(),
                               asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
}

asio::awaitable<bool> HttpServer::Instance::handshake(Session<SecureStream>& s) {
    error_code ec;
    s.expiresAfter(options_.headerTimeout);
    co_await s.stream.async_handshake(ssl::stream_base::server,
                                      asio::redirect_error(asio::use_awaitable, ec));
    if (ec && !stopping_ && ec != asio::error::eof && ec != asio::error::connection_reset &&
        ec != asio::error::operation_aborted) {
        // A client offering only an old protocol or weak suites, a scanner, a timed-out handshake.
        handshakeLog_.log(options_.logName + ": negociacao TLS recusada com " + s.peer + ": " +
                          (ec == beast::error::timeout ? std::string("tempo esgotado") : ec.message()));
    }
    co_return !ec;
}

asio::awaitable<void> HttpServer::Instance::goodbye(Session<SecureStream>& s) {
    // The TLS close alert tells the client the answer ended here and was not cut off (an HTTP/1.0
    // streamed answer ends only with the connection). The client's alert is not waited for: marking it
    // received makes the shutdown finish once ours is written. A socket already gone fails at once.
    SSL_set_shutdown(s.stream.native_handle(), SSL_RECEIVED_SHUTDOWN);
    error_code ec;
    s.expiresAfter(options_.writeTimeout);
    co_await s.stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
}

template <typename Stream>
asio::awaitable<std::optional<HttpServer::Instance::AwaitedPiece>>
HttpServer::Instance::awaitPiece(Session<Stream>& s, const HttpResponse& response, bool chunked) {
    struct Waiting {
        explicit Waiting(asio::any_io_executor executor) : timer(executor) {}
        std::mutex mutex;
        std::optional<AwaitedPiece> ready; // guarded by mutex
        asio::steady_timer timer;          // the strand only
    };
    auto waiting = std::make_shared<Waiting>(s.executor());
    std::weak_ptr<Waiting> weak = waiting;
    // The callback holds nothing of the network core: a maker may keep it after the core is gone.
    response.awaitMore([weak](std::string piece, bool more) {
        const auto w = weak.lock();
        if (!w)
            return; // the client went meanwhile
        {
            std::lock_guard lock(w->mutex);
            w->ready = AwaitedPiece{std::move(piece), more};
        }
        asio::post(w->timer.get_executor(), [weak] {
            if (const auto again = weak.lock())
                again->timer.cancel();
        });
    });
    for (;;) {
        {
            std::lock_guard lock(waiting->mutex);
            if (waiting->ready)
                co_return std::move(waiting->ready);
        }
        if (stopping_)
            co_return std::nullopt;
        // The check above and the start of the wait run in one turn of the strand, where the wake-up
        // is posted too: a piece handed over in between cancels this very wait.
        error_code ec;
        waiting->timer.expires_after(response.idleInterval);
        s.pieceWait = &waiting->timer;
        co_await waiting->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        s.pieceWait = nullptr;
        if (ec || response.idlePiece.empty())
            continue; // woken by a piece or the stop, both looked at above
        s.expiresAfter(options_.writeTimeout);
        if (chunked)
            co_await asio::async_write(s.stream, http::make_chunk(asio::buffer(response.idlePiece)),
                                       asio::redirect_error(asio::use_awaitable, ec));
        else
            co_await asio::async_write(s.stream, asio::buffer(response.idlePiece),
                                       asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            co_return std::nullopt;
    }
}

template <typename Stream>
asio::awaitable<void> HttpServer::Instance::serve(std::shared_ptr<Session<Stream>> session) {
    auto self = shared_from_this();
    Session<Stream>& s = *session;
    beast::flat_buffer buffer;
    bool first = true;
    constexpr bool secure = std::is_same_v<Stream, SecureStream>;
    bool open = true;
    if constexpr (secure)
        open = co_await handshake(s);
    while (open) {
        error_code ec;
        if (!first && buffer.size() == 0) {
            s.phase = Phase::Idle;
            if (stopping_)
                break;
            s.expiresAfter(options_.keepAliveIdle);
            const std::size_t n = co_await s.stream.async_read_some(
                buffer.prepare(4096), asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                break;
            buffer.commit(n);
        }
        first = false;
        s.phase = Phase::Reading;
        std::optional<http::request_parser<http::string_body>> parser;
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(options_.maxHeader));
        parser->body_limit(options_.maxBody);
        s.expiresAfter(options_.headerTimeout);
        co_await http::async_read_header(s.stream, buffer, *parser,
                                         asio::redirect_error(asio::use_awaitable, ec));
        int failure = 0;
        if (ec) {
            failure = statusFor(ec);
            if (!failure)
                break;
        } else {
            const auto& header = parser->get();
            const auto encoding = header[http::field::content_encoding];
            if (!encoding.empty() && !beast::iequals(encoding, "identity"))
                failure = 415;
        }
        if (!failure && !parser->is_done()) {
            if (beast::iequals(parser->get()[http::field::expect], "100-continue") &&
                parser->get().version() >= 11) {
                static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                s.expiresAfter(options_.writeTimeout);
                co_await asio::async_write(s.stream, asio::buffer(kContinue),
                                           asio::redirect_error(asio::use_awaitable, ec));
                if (ec)
                    break;
            }
            const std::uint64_t expected = parser->content_length().value_or(options_.maxBody);
            const auto proportional = std::chrono::milliseconds(
                expected * 1000 / std::max<std::size_t>(1, options_.bodyMinBytesPerSecond));
            s.expiresAfter(std::max(options_.bodyTimeoutFloor, proportional));
            co_await http::async_read(s.stream, buffer, *parser,
                                      asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                failure = statusFor(ec);
                if (!failure)
                    break;
            }
        }
        const unsigned version = parser->is_header_done() ? parser->get().version() : 11;
        const bool head = parser->is_header_done() && parser->get().method() == http::verb::head;
        HttpResponse response;
        bool keepAlive = false;
        std::size_t lastLane = 0; // the pool that made the answer makes the rest of it
        if (failure) {
            response = errorResponse(failure);
        } else {
            keepAlive = parser->get().keep_alive();
            auto request = std::make_shared<const HttpRequest>(toRequest(parser->release(), s.peer, port_));
            s.phase = Phase::Handling;
            beast::get_lowest_layer(s.stream).expires_never();
            const std::size_t lane = laneFor(*request);
            lastLane = lane;
            WorkerPool& pool = lane == 0 ? pool_ : *lanePools_[lane - 1];
            auto post = [&pool](std::function<void()> job) { return pool.tryPost(std::move(job)); };
            // A call that may wait long and is still queued when the server stops is not started.
            auto job = [this, request, lane]() {
                return lane != 0 && stopping_ ? errorResponse(503) : call(*request);
            };
            bool ran = false;
            std::tie(ran, response) =
                co_await detail::runElsewhere<HttpResponse>(post, std::move(job), asio::use_awaitable);
            if (!ran && lane != 0 && !stopping_) {
                response = refused(lane, *request);
            } else if (!ran) {
                busyLog_.log(options_.logName + ": fila de requisicoes cheia (" +
                             std::to_string(options_.workerQueue) + "); respondendo 503");
                response = errorResponse(503);
                response.headers.set("Retry-After", "1");
            }
            keepAlive = keepAlive && !stopping_;
        }
        s.phase = Phase::Writing;
        if ((response.more || response.awaitMore) && !statusHasNoBody(response.status)) {
            WorkerPool& pool = lastLane == 0 ? pool_ : *lanePools_[lastLane - 1];
            if (!co_await writePieces(s, std::move(response), version, head, keepAlive, pool))
                break;
        } else if (!response.file.empty() && !statusHasNoBody(response.status)) {
            if (!co_await writeFile(s, std::move(response), version, head, keepAlive))
                break;
        } else {
            auto res = toBeast(std::move(response), version, head, keepAlive);
            s.expiresAfter(options_.writeTimeout);
            co_await http::async_write(s.stream, res, asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                break;
        }
        if (!keepAlive) {
            if (failure)
                co_await lingerClose(s);
            break;
        }
    }
    if constexpr (secure) {
        if (open)
            co_await goodbye(s);
    }
    error_code ignored;
    auto& lowest = beast::get_lowest_layer(s.stream);
    lowest.socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest.close();
    finish(session.get());
}

void HttpServer::Instance::forEachSession(std::function<void(SessionBase&)> fn) {
    std::vector<std::shared_ptr<SessionBase>> live;
    {
        std::lock_guard lock(sessionsMutex_);
        for (auto& [ptr, weak] : sessions_)
            if (auto s = weak.lock())
                live.push_back(std::move(s));
    }
    std::vector<std::future<void>> done;
    for (auto& s : live) {
        auto promise = std::make_shared<std::promise<void>>();
        done.push_back(promise->get_future());
        asio::post(s->executor(), [s, fn, promise] {
            fn(*s);
            promise->set_value();
        });
    }
    for (auto& f : done)
        f.wait();
}

bool HttpServer::Instance::waitForSessions(std::chrono::milliseconds limit) {
    std::unique_lock lock(sessionsMutex_);
    return sessionsGone_.wait_for(lock, limit, [this] { return sessions_.empty(); });
}

void HttpServer::Instance::stop() {
    stopping_ = true;
    std::vector<std::future<void>> closed;
    for (auto& a : acceptors_) {
        auto promise = std::make_shared<std::promise<void>>();
        closed.push_back(promise->get_future());
        asio::post(a->get_executor(), [acceptor = a.get(), promise] {
            error_code ec;
            acceptor->close(ec);
            promise->set_value();
        });
    }
    for (auto& f : closed)
        f.wait();
    // Idle connections and requests still arriving go at once; answers being made get the grace.
    forEachSession([](SessionBase& s) {
        if (s.phase == Phase::Idle || s.phase == Phase::Reading)
            s.close();
        // A live answer has no end to wait for.
        if (s.pieceWait)
            s.pieceWait->cancel();
    });
    if (!waitForSessions(options_.stopGrace))
        forEachSession([](SessionBase& s) { s.close(); });
    // No handler runs after this; sessions waiting for one get its answer and find their socket shut.
    pool_.stop();
    for (auto& lanePool : lanePools_)
        lanePool->stop();
    if (!waitForSessions(std::chrono::seconds(5)))
        escreveLog(options_.logName + ": conexoes ainda abertas ao parar");
}

HttpServer::HttpServer(NetworkCore& core, Handler handler, HttpServerOptions options)
    : core_(core), handler_(std::move(handler)), options_(std::move(options)) {}

HttpServer::~HttpServer() {
    stop();
}

BindResult HttpServer::start(int port) {
    std::lock_guard lock(mutex_);
    if (instance_)
        return BindResult{true, false, {}};
    if (port < 0 || port > 65535) {
        BindResult result;
        result.error = options_.logName + ": porta " + std::to_string(port) + " invalida (0 a 65535)";
        escreveLog(result.error);
        return result;
    }
    auto instance = std::make_shared<Instance>(core_.impl().io, handler_, options_);
    BindResult result = instance->bind(port);
    if (!result.ok) {
        instance->stop();
        return result;
    }
    instance->startAccepting();
    instance_ = std::move(instance);
    return result;
}

void HttpServer::stop() {
    std::shared_ptr<Instance> instance;
    {
        std::lock_guard lock(mutex_);
        instance = std::move(instance_);
    }
    if (instance)
        instance->stop();
}

bool HttpServer::isActive() const {
    std::lock_guard lock(mutex_);
    return instance_ != nullptr;
}

int HttpServer::port() const {
    std::lock_guard lock(mutex_);
    return instance_ ? instance_->port() : 0;
}

std::vector<std::string> HttpServer::boundAddresses() const {
    std::lock_guard lock(mutex_);
    return instance_ ? instance_->addresses() : std::vector<std::string>{};
}

std::size_t HttpServer::openConnections() const {
    std::lock_guard lock(mutex_);
    return instance_ ? instance_->open() : 0;
}

std::uint64_t HttpServer::acceptedConnections() const {
    std::lock_guard lock(mutex_);
    return instance_ ? instance_->accepted() : 0;
}

} // namespace velmar::net
