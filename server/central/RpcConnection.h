// One JSON-RPC 2.0 connection to the central server, one JSON object per line in both directions:
// calls made one at a time with a deadline each, answers matched by id on a reader thread. Requests
// the server sends (callbacks) are handed to the owner as they arrive and answered with send(),
// so a callback arriving while a call waits never blocks that call.
#pragma once

#include "base/WaitableGuarded.h"
#include "base/WorkerThread.h"
#include "net/TlsStream.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmar::net {
class NetworkCore;
}

namespace velmar {

// A remote call that failed: no connection, time-out, a dropped connection or an error answer.
class RpcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RpcConnection {
public:
    using json = nlohmann::ordered_json;
    // Lines longer than this are a protocol error that closes the connection.
    static constexpr std::size_t kMaxLinha = 1024 * 1024;

    // Gets each request of the server (an object with "method" and "id") on the reader thread;
    // must not block beyond a short answer sent with send() within its deadline.
    using AoPedido = std::function<void(json pedido)>;

    // core must outlive this object.
    RpcConnection(net::NetworkCore& core, bool tls, net::TlsTrust trust, AoPedido aoPedido);
    // Cancels and joins the reader; a call in progress fails at once.
    ~RpcConnection();
    RpcConnection(const RpcConnection&) = delete;
    RpcConnection& operator=(const RpcConnection&) = delete;

    // Connects and starts reading (once). Throws RpcError.
    void open(const std::string& host, int port, std::chrono::milliseconds timeout);

    // Sends one request and waits for its answer's "result". Calls are serialised: a second caller
    // waits for the first within its own deadline. Throws RpcError.
    json call(const std::string& metodo, const json& params, std::chrono::milliseconds timeout);

    // Sends an answer (or any message); false when the connection broke.
    bool send(const json& mensagem, std::chrono::milliseconds timeout);

    // A call is waiting for its answer now (the link is in use, so it is not idle).
    bool busy() const {
        return estado_.read([](const Estado& e) { return e.emChamada; });
    }

    // False before open() and once the connection broke or was cancelled.
    bool isOpen() const;
    // From any thread, without waiting: a connect or call in progress fails at once, later ones too.
    void cancel();

private:
    struct Resposta {
        std::int64_t id = 0;
        bool aguardando = false;
        std::optional<json> mensagem;
    };

    void le();
    void trataLinha(const std::string& linha);
    void marcaFechada(const std::string& motivo);

    net::TlsStream stream_;
    AoPedido aoPedido_;
    std::mutex escrita_;         // one writer at a time: calls and callback answers
    std::int64_t proximoId_ = 1; // taken in one's turn

    // Shared by the callers and the reader thread; a caller waits here for its turn and its answer.
    struct Estado {
        Resposta resposta;
        bool aberta = false;
        bool emChamada = false; // a call has the turn
        std::string motivoFechada = "conexao nao aberta";
    };
    WaitableGuarded<Estado> estado_;

    WorkerThread leitor_{"PxyLeitor"}; // last: joined first
};

} // namespace velmar
