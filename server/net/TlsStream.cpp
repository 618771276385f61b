// A TLS client connection carrying lines, on Boost.Asio's SSL stream; each call a coroutine on the
// stream's strand with its own deadline timer, the caller waiting on its future.
#include "TlsStream.h"

#include "NetworkCoreImpl.h"
#include "TlsSupport.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <optional>

namespace velmar::net {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Carries each coroutine's outcome back through its future; line is filled only by a read.
struct Result {
    bool ok = false;
    std::string error;
    std::string line;
};

} // namespace

// Shared by the TlsStream, every coroutine and every timer handler, so it stays alive until the
// last pending completion has run, even after the TlsStream is gone.
struct TlsStream::Impl : std::enable_shared_from_this<TlsStream::Impl> {
    // tls null: plain TCP.
    Impl(asio::io_context& io, std::shared_ptr<ssl::context> tls)
        : strand(asio::make_strand(io)), resolver(strand), readTimer(strand), writeTimer(strand),
          context(std::move(tls)) {}

    // On strand. Closing the socket is what makes a pending operation give up.
    void shut() {
        // The resolver is cancelled too, since a connect may still be waiting on a name lookup;
        // close errors are ignored.
        resolver.cancel();
        error_code ec;
        if (stream)
            stream->lowest_layer().close(ec);
        if (plain)
            plain->close(ec);
        opened = false;
    }

    // Valid only after doConnect has emplaced the socket that matches whether a context is set.
    tcp::socket& socket() { return context ? stream->next_layer() : *plain; }

    // Arms timer so that the operation numbered op is cut short at the deadline; the operation
    // disarms it by moving the number on.
    void arm(asio::steady_timer& timer, std::chrono::milliseconds timeout, std::uint64_t& current,
             bool& expired) {
        // Numbering makes a late timer harmless: readOp 4 arms operation 5, and disarm moves it to
        // 6, so a queued expiry sees 6 and returns. Cancelling the timer alone would not stop an
        // expiry already queued.
        const std::uint64_t op = ++current;
        expired = false;
        timer.expires_after(timeout);
        // The references point into Impl, which self keeps alive until the handler runs.
        timer.async_wait([self = shared_from_this(), &current, &expired, op](const error_code& ec) {
            if (ec || current != op)
                return;
            expired = true;
            // Closing the socket makes the pending operation fail, and expired lets why report it
            // as a timeout.
            self->shut();
        });
    }
    void disarm(asio::steady_timer& timer, std::uint64_t& current) {
        ++current;
        timer.cancel();
    }

    std::string why(const error_code& ec, bool expired) const {
        // A cancel is reported before a timeout, and a timeout before the error it caused.
        if (cancelled)
            return "cancelado";
        if (expired)
            return "tempo esgotado";
        // stream_truncated means the peer closed the TCP connection without a TLS close_notify.
        if (ec == asio::error::eof || ec == ssl::error::stream_truncated)
            return "conexao encerrada pelo servidor";
        return ec.message();
    }

    asio::strand<asio::io_context::executor_type> strand;
    tcp::resolver resolver;
    asio::steady_timer readTimer;
    asio::steady_timer writeTimer;
    std::shared_ptr<ssl::context> context;
    // Everything below is touched only on strand.
    std::optional<ssl::stream<tcp::socket>> stream;
    std::optional<tcp::socket> plain;
    std::string pending;
    bool opened = false;
    bool cancelled = false;
    std::uint64_t readOp = 0;
    std::uint64_t writeOp = 0;
    bool readExpired = false;
    bool writeExpired = false;
    // Atomic because isOpen reads it on the caller's thread, while every other member is touched
    // only on the strand.
    std::atomic<bool> openFlag{false};
};

namespace {

using ImplPtr = std::shared_ptr<TlsStream::Impl>;

asio::awaitable<Result> doConnect(ImplPtr s, std::string host, int port, std::chrono::milliseconds timeout) {
    Result out;
    if (s->cancelled) {
        out.error = "cancelado";
        co_return out;
    }
    // A reconnect throws the old stream away, because an SSL stream serves a single connection.
    s->shut();
    s->stream.reset();
    s->plain.reset();
    if (s->context)
        s->stream.emplace(s->strand, *s->context);
    else
        s->plain.emplace(s->strand);
    // Bytes buffered from a previous connection must not show up as lines on the new one.
    s->pending.clear();
    error_code ec;
    // One deadline on the read timer covers lookup, connect and handshake together.
    s->arm(s->readTimer, timeout, s->readOp, s->readExpired);
    std::vector<tcp::endpoint> endpoints;
    // A literal address skips the resolver; only a name is looked up.
    const auto literal = asio::ip::make_address(host, ec);
    if (!ec) {
        endpoints.emplace_back(literal, static_cast<unsigned short>(port));
    } else {
        ec.clear();
        auto results = co_await s->resolver.async_resolve(host, std::to_string(port),
                                                          asio::redirect_error(asio::use_awaitable, ec));
        for (const auto& r : results)
            endpoints.push_back(r.endpoint());
    }
    // async_connect tries each resolved endpoint in turn until one connects.
    if (!ec && !s->readExpired && !s->cancelled)
        co_await asio::async_connect(s->socket(), endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || s->readExpired || s->cancelled) {
        out.error =
            "falha na conexao com " + host + ":" + std::to_string(port) + ": " + s->why(ec, s->readExpired);
        s->disarm(s->readTimer, s->readOp);
        s->shut();
        co_return out;
    }
    // Disables Nagle's algorithm so that a short line is sent at once instead of waiting for more
    // data.
    s->socket().set_option(tcp::no_delay(true), ec);
    if (!s->context) {
        s->disarm(s->readTimer, s->readOp);
        s->opened = true;
        s->openFlag = true;
        out.ok = true;
        co_return out;
    }
    detail::verifyPeerAs(*s->stream, host);
    co_await s->stream->async_handshake(ssl::stream_base::client,
                                        asio::redirect_error(asio::use_awaitable, ec));
    s->disarm(s->readTimer, s->readOp);
    if (ec || s->readExpired || s->cancelled) {
        // The peer-verification reason, when there is one, is more telling than the handshake's
        // error code.
        const std::string verify = detail::verifyFailure(s->stream->native_handle());
        out.error = "falha no TLS com " + host + ":" + std::to_string(port) + ": " +
                    (verify.empty() ? s->why(ec, s->readExpired) : verify);
        s->shut();
        co_return out;
    }
    s->opened = true;
    s->openFlag = true;
    out.ok = true;
    co_return out;
}

asio::awaitable<Result> doReadLine(ImplPtr s, std::size_t maxLength, std::chrono::milliseconds timeout) {
    Result out;
    if (!s->opened) {
        out.error = s->cancelled ? "cancelado" : "conexao fechada";
        co_return out;
    }
    error_code ec;
    s->arm(s->readTimer, timeout, s->readOp, s->readExpired);
    // The line plus its "\n" must fit; the buffer refuses to grow past that.
    // Two plain statements, not one conditional: GCC 12 destroys an awaitable chosen by ?: twice.
    std::size_t n = 0;
    // The buffer may grow to maxLength + 1 bytes: with maxLength 5, "hello\n" fits, but "hello!\n"
    // fails with not_found and is reported as too long.
    if (s->context)
        n = co_await asio::async_read_until(*s->stream, asio::dynamic_buffer(s->pending, maxLength + 1), '\n',
                                            asio::redirect_error(asio::use_awaitable, ec));
    else
        n = co_await asio::async_read_until(*s->plain, asio::dynamic_buffer(s->pending, maxLength + 1), '\n',
                                            asio::redirect_error(asio::use_awaitable, ec));
    s->disarm(s->readTimer, s->readOp);
    if (ec || s->readExpired || s->cancelled) {
        out.error = ec == asio::error::not_found ? "linha maior que " + std::to_string(maxLength) + " bytes"
                                                 : s->why(ec, s->readExpired);
        s->shut();
        s->openFlag = false;
        co_return out;
    }
    // n counts up to and including the newline; the bytes after it stay in pending for the next
    // read. From "ab\r\ncd", n is 4, the line is "ab" once the CR is dropped, and "cd" stays.
    out.line = s->pending.substr(0, n - 1);
    s->pending.erase(0, n);
    if (!out.line.empty() && out.line.back() == '\r')
        out.line.pop_back();
    out.ok = true;
    co_return out;
}

// data is held by value so that the buffer lives in the coroutine frame until the write completes.
asio::awaitable<Result> doWrite(ImplPtr s, std::string data, std::chrono::milliseconds timeout) {
    Result out;
    if (!s->opened) {
        out.error = s->cancelled ? "cancelado" : "conexao fechada";
        co_return out;
    }
    error_code ec;
    s->arm(s->writeTimer, timeout, s->writeOp, s->writeExpired);
    if (s->context)
        co_await asio::async_write(*s->stream, asio::buffer(data),
                                   asio::redirect_error(asio::use_awaitable, ec));
    else
        co_await asio::async_write(*s->plain, asio::buffer(data),
                                   asio::redirect_error(asio::use_awaitable, ec));
    s->disarm(s->writeTimer, s->writeOp);
    if (ec || s->writeExpired || s->cancelled) {
        out.error = s->why(ec, s->writeExpired);
        s->shut();
        s->openFlag = false;
        co_return out;
    }
    out.ok = true;
    co_return out;
}

asio::awaitable<Result> doClose(ImplPtr s) {
    // A TLS close_notify is attempted only on an open, uncancelled TLS stream, capped at one
    // second; its outcome is ignored and the close always reports success.
    if (s->opened && !s->cancelled && s->context) {
        error_code ec;
        s->arm(s->writeTimer, std::chrono::seconds(1), s->writeOp, s->writeExpired);
        co_await s->stream->async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
        s->disarm(s->writeTimer, s->writeOp);
    }
    s->shut();
    s->openFlag = false;
    co_return Result{true, {}, {}};
}

// get rethrows an exception that escaped the coroutine; it becomes a failed Result instead of
// reaching the caller.
Result wait(std::future<Result> future) {
    try {
        return future.get();
    } catch (const std::exception& e) {
        return Result{false, std::string("falha inesperada: ") + e.what(), {}};
    }
}

} // namespace

// Any transport other than Tls leaves the context null, so the stream runs over plain TCP.
TlsStream::TlsStream(NetworkCore& core, TlsTrust trust, LineTransport transport)
    : core_(core),
      impl_(std::make_shared<Impl>(
          core.impl().io, transport == LineTransport::Tls ? detail::makeClientContext(trust) : nullptr)) {}

// cancel is posted first, so the close that follows on the strand finds the stream cancelled and
// only closes sockets. On an I/O thread the destructor does not wait, and the posted cancel keeps
// Impl alive.
TlsStream::~TlsStream() {
    cancel();
    if (!NetworkCore::onIoThread())
        wait(asio::co_spawn(impl_->strand, doClose(impl_), asio::use_future));
}

bool TlsStream::connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                        std::string& error) {
    // Waiting here on a loop thread could block the very thread the coroutine needs.
    if (NetworkCore::onIoThread()) {
        error = "chamada bloqueante numa thread de rede";
        return false;
    }
    const Result r =
        wait(asio::co_spawn(impl_->strand, doConnect(impl_, host, port, timeout), asio::use_future));
    if (!r.ok)
        error = r.error;
    return r.ok;
}

bool TlsStream::readLine(std::string& line, std::size_t maxLength, std::chrono::milliseconds timeout,
                         std::string& error) {
    if (NetworkCore::onIoThread()) {
        error = "chamada bloqueante numa thread de rede";
        return false;
    }
    Result r = wait(asio::co_spawn(impl_->strand, doReadLine(impl_, maxLength, timeout), asio::use_future));
    if (!r.ok)
        error = r.error;
    else
        line = std::move(r.line);
    return r.ok;
}

bool TlsStream::write(std::string_view data, std::chrono::milliseconds timeout, std::string& error) {
    if (NetworkCore::onIoThread()) {
        error = "chamada bloqueante numa thread de rede";
        return false;
    }
    const Result r =
        wait(asio::co_spawn(impl_->strand, doWrite(impl_, std::string(data), timeout), asio::use_future));
    if (!r.ok)
        error = r.error;
    return r.ok;
}

void TlsStream::close() {
    if (NetworkCore::onIoThread())
        return;
    wait(asio::co_spawn(impl_->strand, doClose(impl_), asio::use_future));
}

// Returns without waiting; since cancelled is never reset, every later connect, read and write
// fails with "cancelado".
void TlsStream::cancel() {
    asio::post(impl_->strand, [s = impl_] {
        s->cancelled = true;
        s->shut();
        s->openFlag = false;
    });
}

// Becomes false after a failed read or write, a close or a cancel.
bool TlsStream::isOpen() const {
    return impl_->openFlag.load();
}

} // namespace velmar::net
