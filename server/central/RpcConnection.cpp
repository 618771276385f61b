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
    estado_.with([](Estado& e) { e.aberta = true; });
    leitor_.start([this] { le(); }, [this] { stream_.cancel(); });
}

void RpcConnection::cancel() {
    stream_.cancel();
    marcaFechada("conexao encerrada");
}

bool RpcConnection::isOpen() const {
    return estado_.read([](const Estado& e) { return e.aberta; });
}

void RpcConnection::marcaFechada(const std::string& motivo) {
    estado_.with([&](Estado& e) {
        if (e.aberta)
            e.motivoFechada = motivo;
        e.aberta = false;
    });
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
    estado_.with([&](Estado& e) {
        if (e.resposta.aguardando && mensagem.contains("id") && mensagem["id"] == e.resposta.id)
            e.resposta.mensagem = std::move(mensagem);
        // An answer nobody waits for (its call timed out) is dropped.
    });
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
    const auto restante = [&] {
        return std::chrono::ceil<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now());
    };
    // One call at a time, each waiting for its turn within its own deadline.
    if (!estado_.waitFor(
            restante(), [](const Estado& e) { return !e.emChamada; },
            [](Estado& e) { return e.emChamada = true; }))
        throw RpcError(metodo + ": tempo esgotado esperando outra chamada");
    struct Vez {
        RpcConnection& c;
        ~Vez() {
            c.estado_.with([](Estado& e) { e.emChamada = false; });
        }
    } vez{*this};
    const std::int64_t id = proximoId_++;
    if (const auto motivo = estado_.with([&](Estado& e) -> std::optional<std::string> {
            if (!e.aberta)
                return e.motivoFechada;
            e.resposta = Resposta{id, true, std::nullopt};
            return std::nullopt;
        }))
        throw RpcError(metodo + ": " + *motivo);
    const json pedido = {{"jsonrpc", "2.0"}, {"id", id}, {"method", metodo}, {"params", params}};
    if (!send(pedido, std::max(restante(), std::chrono::milliseconds(1)))) {
        const std::string motivo = estado_.with([](Estado& e) {
            e.resposta.aguardando = false;
            return e.motivoFechada;
        });
        throw RpcError(metodo + ": " + motivo);
    }
    // The answer, or why there is none; taken when the wait ends either way.
    struct Colheita {
        std::optional<json> mensagem;
        std::string motivo;
    };
    const auto colhe = [](Estado& e) {
        e.resposta.aguardando = false;
        Colheita c{std::move(e.resposta.mensagem),
                   e.aberta ? std::string("tempo esgotado") : e.motivoFechada};
        e.resposta.mensagem.reset();
        return c;
    };
    auto chegou = estado_.waitFor(
        restante(), [](const Estado& e) { return e.resposta.mensagem || !e.aberta; }, colhe);
    Colheita colheita = chegou ? std::move(*chegou) : estado_.with(colhe);
    if (!colheita.mensagem)
        throw RpcError(metodo + ": " + colheita.motivo);
    const json mensagem = std::move(*colheita.mensagem);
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
