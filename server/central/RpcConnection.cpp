// One JSON-RPC 2.0 connection to the central server.
#include "RpcConnection.h"

#include "base/JsonDepth.h"

#include <algorithm>

namespace velmar {

using json = RpcConnection::json;

namespace {

// No traffic for this long on a live link cannot happen (the keep-alive runs every few seconds); the
// reader's deadline only has to be finite.
constexpr std::chrono::hours kLeituraOciosa{24};

} // namespace

RpcConnection::RpcConnection(net::NetworkCore& core, bool tls, net::TlsTrust trust, AoPedido aoPedido)
    : stream_(core, std::move(trust), tls ? net::LineTransport::Tls : net::LineTransport::PlainTcp),
      aoPedido_(std::move(aoPedido)) {}

RpcConnection::~RpcConnection() {
    cancel();
    leitor_.stopAndJoin();
}

void RpcConnection::open(const std::string& host, int port, std::chrono::milliseconds timeout) {
    std::string erro;
    if (!stream_.connect(host, port, timeout, erro))
        throw RpcError(erro);
    {
        std::lock_guard lock(estado_);
        aberta_ = true;
    }
    leitor_.start([this] { le(); }, [this] { stream_.cancel(); });
}

void RpcConnection::cancel() {
    stream_.cancel();
    marcaFechada("conexao encerrada");
}

bool RpcConnection::isOpen() const {
    std::lock_guard lock(estado_);
    return aberta_;
}

void RpcConnection::marcaFechada(const std::string& motivo) {
    {
        std::lock_guard lock(estado_);
        if (aberta_)
            motivoFechada_ = motivo;
        aberta_ = false;
    }
    mudou_.notify_all();
}

void RpcConnection::le() {
    std::string linha;
    std::string erro;
    while (!leitor_.stopRequested()) {
        if (!stream_.readLine(linha, kMaxLinha, kLeituraOciosa, erro)) {
            marcaFechada(erro);
            return;
        }
        trataLinha(linha);
    }
}

void RpcConnection::trataLinha(const std::string& linha) {
    if (linha.empty())
        return;
    json mensagem;
    if (jsonNestingWithin(linha))
        mensagem = json::parse(linha, nullptr, false);
    if (!mensagem.is_object()) {
        // Whatever follows a line we cannot read cannot be trusted either.
        stream_.cancel();
        marcaFechada("linha que nao e um objeto JSON");
        return;
    }
    if (mensagem.contains("method")) {
        if (mensagem.contains("id") && aoPedido_)
            aoPedido_(std::move(mensagem));
        return; // a notification: nothing the client offers takes one
    }
    std::lock_guard lock(estado_);
    if (resposta_.aguardando && mensagem.contains("id") && mensagem["id"] == resposta_.id) {
        resposta_.mensagem = std::move(mensagem);
        mudou_.notify_all();
    }
    // An answer nobody waits for (its call timed out) is dropped.
}

bool RpcConnection::send(const json& mensagem, std::chrono::milliseconds timeout) {
    // Texts that are not valid UTF-8 go out with the bad bytes replaced instead of failing the call.
    const std::string linha = mensagem.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::string erro;
    bool ok;
    {
        std::lock_guard lock(escrita_);
        ok = stream_.write(linha, timeout, erro);
    }
    if (!ok)
        marcaFechada(erro);
    return ok;
}

json RpcConnection::call(const std::string& metodo, const json& params, std::chrono::milliseconds timeout) {
    const auto prazo = std::chrono::steady_clock::now() + timeout;
    // One call at a time, each waiting for its turn within its own deadline.
    {
        std::unique_lock lock(estado_);
        if (!mudou_.wait_until(lock, prazo, [&] { return !emChamada_; }))
            throw RpcError(metodo + ": tempo esgotado esperando outra chamada");
        emChamada_ = true;
    }
    struct Vez {
        RpcConnection& c;
        ~Vez() {
            {
                std::lock_guard lock(c.estado_);
                c.emChamada_ = false;
            }
            c.mudou_.notify_all();
        }
    } vez{*this};
    const std::int64_t id = proximoId_++;
    {
        std::lock_guard lock(estado_);
        if (!aberta_)
            throw RpcError(metodo + ": " + motivoFechada_);
        resposta_ = Resposta{id, true, std::nullopt};
    }
    const json pedido = {{"jsonrpc", "2.0"}, {"id", id}, {"method", metodo}, {"params", params}};
    const auto restante =
        std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now());
    if (!send(pedido, std::max(restante, std::chrono::milliseconds(1)))) {
        std::lock_guard lock(estado_);
        resposta_.aguardando = false;
        throw RpcError(metodo + ": " + motivoFechada_);
    }
    std::unique_lock lock(estado_);
    mudou_.wait_until(lock, prazo, [&] { return resposta_.mensagem || !aberta_; });
    resposta_.aguardando = false;
    if (!resposta_.mensagem)
        throw RpcError(metodo + ": " + (aberta_ ? std::string("tempo esgotado") : motivoFechada_));
    const json mensagem = std::move(*resposta_.mensagem);
    resposta_.mensagem.reset();
    lock.unlock();
    if (mensagem.contains("error")) {
        const json& e = mensagem["error"];
        const std::string texto = e.is_object() && e.contains("message") && e["message"].is_string()
                                      ? e["message"].get<std::string>()
                                      : e.dump();
        throw RpcError(metodo + ": " + texto);
    }
    if (!mensagem.contains("result"))
        throw RpcError(metodo + ": resposta sem \"result\"");
    return mensagem["result"];
}

} // namespace velmar
