// A TLS test server on 127.0.0.1 with a certificate the test chose: answers HTTP requests with a fixed
// page (or what the test's responder makes of the request), or echoes lines back ("eco:" + line) for
// the TLS stream tests.
#pragma once

#include "net/NetworkCore.h"
#include "net/NetworkCoreImpl.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace velmar::testing {

// Owns its State through a shared_ptr that each coroutine also copies, so the State stays alive
// while accept and connection coroutines are still running, even after this object is gone.
class TlsTestServer {
public:
    // Http answers each HTTP request read from a connection; LineEcho sends back each received
    // line with the "eco:" prefix.
    enum class Mode { Http, LineEcho };
    // The answer's body for a request's target and body (Http mode).
    using Responder = std::function<std::string(const std::string& target, const std::string& body)>;

    // Loads the certificate chain and key from PEM text, binds to port 0 so the system picks a
    // free port, and reads that port back. All setup ends before the accept loop is spawned,
    // because the connection coroutines read the context, mode and responder without locking.
    // These asio overloads throw on a bad PEM or a failed bind.
    TlsTestServer(net::NetworkCore& core, const std::string& certificatePem, const std::string& keyPem,
                  Mode mode, Responder responder = {})
        : state_(std::make_shared<State>(core.impl().io)) {
        namespace asio = boost::asio;
        state_->mode = mode;
        state_->responder = std::move(responder);
        state_->context.use_certificate_chain(asio::buffer(certificatePem));
        state_->context.use_private_key(asio::buffer(keyPem), asio::ssl::context::pem);
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        state_->acceptor.open(endpoint.protocol());
        state_->acceptor.bind(endpoint);
        state_->acceptor.listen();
        port_ = state_->acceptor.local_endpoint().port();
        // The loop gets its own copy of state_; with detached, anything the coroutine throws is
        // dropped.
        asio::co_spawn(state_->acceptor.get_executor(), acceptLoop(state_), asio::detached);
    }
    // Closes the acceptor on its strand so the close does not race a pending async_accept; that
    // accept then fails and acceptLoop returns. The io_context must be run by another thread, or
    // the wait never returns. Connections already accepted are left to end on their own.
    ~TlsTestServer() {
        std::promise<void> done;
        boost::asio::post(state_->acceptor.get_executor(), [this, &done] {
            boost::system::error_code ec;
            state_->acceptor.close(ec);
            done.set_value();
        });
        done.get_future().wait();
    }

    int port() const { return port_; }
    // Counts TCP connections, including those whose TLS handshake later fails.
    int accepted() const { return state_->accepted.load(); }
    // HTTP requests read whole (Http mode).
    int requests() const { return state_->requests.load(); }

private:
    struct State {
        // The acceptor gets a strand so the destructor's posted close and the accept operations
        // run one at a time.
        explicit State(boost::asio::io_context& io) : io(io), acceptor(boost::asio::make_strand(io)) {}
        boost::asio::io_context& io;
        boost::asio::ssl::context context{boost::asio::ssl::context::tls_server};
        boost::asio::ip::tcp::acceptor acceptor;
        Mode mode = Mode::Http;
        Responder responder;
        std::atomic<int> accepted{0};
        std::atomic<int> requests{0};
    };

    static boost::asio::awaitable<void> acceptLoop(std::shared_ptr<State> state) {
        namespace asio = boost::asio;
        for (;;) {
            boost::system::error_code ec;
            auto socket = co_await state->acceptor.async_accept(
                asio::make_strand(state->io), asio::redirect_error(asio::use_awaitable, ec));
            // Any accept error ends the loop, including the aborted accept after the destructor's
            // close.
            if (ec)
                co_return;
            ++state->accepted;
            auto executor = socket.get_executor();
            asio::co_spawn(executor, serve(state, std::move(socket)), asio::detached);
        }
    }

    static boost::asio::awaitable<void> serve(std::shared_ptr<State> state,
                                              boost::asio::ip::tcp::socket socket) {
        namespace asio = boost::asio;
        namespace http = boost::beast::http;
        boost::system::error_code ec;
        // The stream takes over the socket; every connection shares the one server context.
        asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), state->context);
        co_await stream.async_handshake(asio::ssl::stream_base::server,
                                        asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            co_return;
        // This branch never falls through to the HTTP code, since its loop only leaves by
        // co_return.
        if (state->mode == Mode::LineEcho) {
            std::string pending;
            for (;;) {
                // The read can take bytes past the newline into pending; n counts up to and
                // including the '\n'. For pending "ab\ncd", n is 3, the reply is "eco:ab\n" and
                // "cd" stays for the next line.
                const std::size_t n =
                    co_await asio::async_read_until(stream, asio::dynamic_buffer(pending), '\n',
                                                    asio::redirect_error(asio::use_awaitable, ec));
                if (ec)
                    co_return;
                const std::string reply = "eco:" + pending.substr(0, n);
                pending.erase(0, n);
                co_await asio::async_write(stream, asio::buffer(reply),
                                           asio::redirect_error(asio::use_awaitable, ec));
                if (ec)
                    co_return;
            }
        }
        // The buffer is kept across requests because a read can pull in bytes of the next request.
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> req;
            co_await http::async_read(stream, buffer, req, asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                co_return;
            // The response uses the request's HTTP version.
            http::response<http::string_body> res{http::status::ok, req.version()};
            res.set(http::field::content_type, "text/plain");
            // Counted only once a whole request has been read, before the responder runs.
            ++state->requests;
            // Without a responder the body is "segura " plus the target: "/x" gives "segura /x".
            res.body() = state->responder ? state->responder(std::string(req.target()), req.body())
                                          : "segura " + std::string(req.target());
            res.keep_alive(req.keep_alive());
            // Sets Content-Length from the body.
            res.prepare_payload();
            co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
            // A connection whose request did not ask for keep-alive ends after its one response.
            if (ec || !req.keep_alive())
                co_return;
        }
    }

    std::shared_ptr<State> state_;
    int port_ = 0;
};

} // namespace velmar::testing
