// The central server link.
#include "TDMClientPxy.h"

#include "SenhaCentral.h"
#include "base/MainLoop.h"
#include "base/OperatorLog.h"
#include "config/DataFolder.h"
#include "config/TConfigIni.h"
#include "net/SharedNetworkCore.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace velmar {

namespace {

constexpr const char* kCanal = "CanalPLC";

// Three random numbers from 0 to 999999 joined by dots. random_device, not a clock-seeded generator:
// two installations started in the same second must not share a pair.
std::string novoIdentificador() {
    std::random_device semente;
    std::uniform_int_distribution<int> faixa(0, 999999);
    char texto[32];
    std::snprintf(texto, sizeof texto, "%d.%d.%d", faixa(semente), faixa(semente), faixa(semente));
    return texto;
}

std::chrono::milliseconds ms(int valor) {
    return std::chrono::milliseconds(std::max(valor, 1));
}

std::string textoDe(const RpcConnection::json& valor) {
    return valor.is_string() ? valor.get<std::string>() : valor.dump();
}

} // namespace

TDMClientPxy::TDMClientPxy(MainLoop& loop, const TConfigIni& config, JanelaPxy& janela,
                           TrataPedido trataPedido, Opcoes opcoes)
    : loop_(loop), config_(config), janela_(janela), trataPedido_(std::move(trataPedido)),
      opcoes_(std::move(opcoes)), core_(opcoes_.core ? opcoes_.core : net::sharedNetworkCore()),
      fclientId(novoIdentificador()), fCallbackId(novoIdentificador()) {
    if (!opcoes_.senha)
        opcoes_.senha = [](std::string& erro) { return leSenhaCentral(pastaPrograma(), erro); };
    workerCallback_.start([this] { atendeCallbacks(); });
    // The window's keep-alive timer: runs from creation, switched by the link state.
    timerPxyVivo_.start([this] {
        while (timerPxyVivo_.sleepFor(opcoes_.intervaloVivo))
            if (timerLigado_.load())
                naJanela([this] { TimerPxyVivoTimer(); });
    });
}

TDMClientPxy::~TDMClientPxy() {
    std::unique_ptr<TThreadConectar> thread;
    {
        std::lock_guard lock(sinal_);
        encerrando_ = true;
        thread = std::move(threadConectar);
    }
    timerPxyVivo_.stopAndJoin();
    if (thread)
        thread->stopAndJoin();
    fechaConexao();
    workerCallback_.stopAndJoin();
}

bool TDMClientPxy::naJanela(const std::function<void()>& fn) {
    try {
        return loop_.invoke(fn);
    } catch (const std::exception& e) {
        escreveLog(std::string("Servidor central: ") + e.what());
        return true;
    }
}

void TDMClientPxy::mostraIconeOK() {
    naJanela([this] {
        janela_.mostraIconeOK();
        timerLigado_ = usarProxy_.load();
    });
}

void TDMClientPxy::mostraIconeErro() {
    naJanela([this] {
        janela_.mostraIconeErro();
        timerLigado_ = false;
    });
}

void TDMClientPxy::mostraEstadoDesconectado() {
    if (usarProxy_.load())
        mostraIconeErro();
    else
        mostraIconeOK();
}

void TDMClientPxy::defineUsoProxy(bool usar) {
    usarProxy_ = usar;
    if (usar)
        conectar();
    else
        desconectar();
}

void TDMClientPxy::conectar() {
    if (!usarProxy_.load()) {
        mostraIconeOK();
        return;
    }
    std::unique_ptr<TThreadConectar> terminada;
    {
        std::lock_guard lock(sinal_);
        if (encerrando_)
            return;
        if (threadConectar && !threadTerminou_) {
            // A thread that is closing the link starts over once closed instead of ending.
            if (desconexaoPendente_)
                reconectarApos_ = true;
            return;
        }
        terminada = std::move(threadConectar);
        threadTerminou_ = false;
        desconexaoPendente_ = false;
        reconectarApos_ = false;
    }
    // The previous thread has done its last step; joining it is quick. Outside sinal_: it may be
    // finishing a hand-over to the loop.
    if (terminada)
        terminada->stopAndJoin();
    std::lock_guard lock(sinal_);
    if (encerrando_ || threadConectar)
        return;
    threadConectar = std::make_unique<TThreadConectar>(*this);
}

void TDMClientPxy::desconectar() {
    {
        std::lock_guard lock(sinal_);
        if (threadConectar && !threadTerminou_) {
            desconexaoPendente_ = true;
            reconectarApos_ = false;
            threadConectar->sinalizaDesconexao();
            return;
        }
    }
    fechaConexao();
    mostraEstadoDesconectado();
}

void TDMClientPxy::executaThreadConectar(TThreadConectar& thread) {
    for (;;) {
        if (thread.stopRequested())
            break;
        if (tentaConectar(thread)) {
            std::lock_guard lock(sinal_);
            if (!desconexaoPendente_) {
                threadTerminou_ = true;
                return;
            }
        }
        if (!thread.esperaDesconexao(opcoes_.intervaloTentativa))
            continue;
        if (thread.stopRequested())
            break;
        fechaConexao();
        mostraEstadoDesconectado();
        std::lock_guard lock(sinal_);
        desconexaoPendente_ = false;
        if (reconectarApos_ && usarProxy_.load() && !encerrando_) {
            reconectarApos_ = false;
            continue;
        }
        threadTerminou_ = true;
        return;
    }
    std::lock_guard lock(sinal_);
    threadTerminou_ = true;
}

void TDMClientPxy::interrompeTentativa() {
    conexoes_.with([](Conexoes& c) {
        if (c.tentativa)
            c.tentativa->cancel();
    });
}

void TDMClientPxy::interrompeChamadas() {
    conexoes_.with([](Conexoes& c) {
        if (c.tentativa)
            c.tentativa->cancel();
        if (c.conexao)
            c.conexao->cancel();
    });
}

void TDMClientPxy::anotaFalha(const std::string& motivo) {
    // Every failed attempt shows the balloon; the log says why once, not every five seconds.
    if (motivo != ultimaFalha_)
        escreveLog("Servidor central: " + motivo);
    ultimaFalha_ = motivo;
}

bool TDMClientPxy::tentaConectar(TThreadConectar& thread) {
    if (!conectado()) {
        try {
            const TConfigIni& cfg = config_;
            const std::string host = cfg.servidorPxy();
            const int porta = cfg.portaPxy();
            const bool tls = cfg.pxyTls();
            net::TlsTrust confianca;
            if (const std::string ca = cfg.pxyCa(); tls && !ca.empty()) {
                std::ifstream in(ca, std::ios::binary);
                std::ostringstream pem;
                pem << in.rdbuf();
                if (!in)
                    throw RpcError("PXY_CA " + ca + " nao pode ser lido");
                confianca.extraAuthoritiesPem.push_back(pem.str());
            }
            std::string erroSenha;
            const std::optional<std::string> senha = opcoes_.senha(erroSenha);
            if (!senha)
                throw RpcError(erroSenha);
            // A server may echo what it was sent in its error texts, and those are logged.
            registraSegredo(*senha);
            if (!tls)
                escreveLog("Servidor central: conectando a " + host + ":" + std::to_string(porta) +
                           " sem TLS");

            // The connection's requests are answered on the connection they came from, if it still lives.
            auto origem = std::make_shared<std::weak_ptr<RpcConnection>>();
            auto conexao =
                std::make_shared<RpcConnection>(*core_, tls, confianca, [this, origem](json pedido) {
                    recebePedido(*origem, std::move(pedido));
                });
            *origem = conexao;
            conexoes_.with([&](Conexoes& c) { c.tentativa = conexao; });
            // A stop that came before the attempt was published still cuts it short.
            if (thread.stopRequested())
                conexao->cancel();
            const auto leitura = ms(cfg.leituraTimeOut());
            conexao->open(host, porta, ms(cfg.conexaoTimeOut()));
            conexao->call("DSAdmin.Connect",
                          {{"user", cfg.usuarioPxy()}, {"password", *senha}, {"clientId", fclientId}},
                          leitura);
            // A registration the server may still hold from the last connection goes first.
            try {
                conexao->call("DSAdmin.UnregisterCallback", {{"callbackId", fCallbackId}}, leitura);
            } catch (const RpcError&) {
                // Nothing was registered under it: the usual case.
            }
            conexao->call("DSAdmin.RegisterCallback",
                          {{"channel", kCanal}, {"managerId", fclientId}, {"callbackId", fCallbackId}},
                          leitura);
            conexoes_.with([&](Conexoes& c) {
                c.tentativa.reset();
                c.conexao = conexao;
            });
            if (ultimaFalha_.size())
                escreveLog("Servidor central: conectado a " + host);
            ultimaFalha_.clear();
            if (jaConectou_)
                reconexoes_.add();
            jaConectou_ = true;
            registraPlCsNoPxy();
        } catch (const std::exception& e) {
            conexoes_.with([](Conexoes& c) { c.tentativa.reset(); });
            fechaConexao();
            if (thread.stopRequested())
                return false;
            anotaFalha(e.what());
            mostraIconeErro();
            return false;
        }
    }
    if (thread.stopRequested())
        return false;
    mostraIconeOK();
    return true;
}

void TDMClientPxy::fechaConexao() {
    const std::shared_ptr<RpcConnection> conexao =
        conexoes_.with([](Conexoes& c) { return std::move(c.conexao); });
    if (!conexao)
        return;
    if (conexao->isOpen()) {
        try {
            conexao->call("DSAdmin.UnregisterCallback", {{"callbackId", fCallbackId}},
                          ms(config_.leituraTimeOut()));
        } catch (const RpcError&) {
            // Closing anyway: the server drops the registration with the connection.
        }
    }
    conexao->cancel();
}

bool TDMClientPxy::conectado() const {
    const auto c = conexaoAtual();
    return c && c->isOpen();
}

std::shared_ptr<RpcConnection> TDMClientPxy::conexaoAtual() const {
    return conexoes_.with([](const Conexoes& c) { return c.conexao; });
}

TDMClientPxy::json TDMClientPxy::chama(const std::string& metodo, const json& params,
                                       std::chrono::milliseconds timeout) {
    const auto c = conexaoAtual();
    if (!c)
        throw RpcError(metodo + ": sem conexao com o servidor central");
    return c->call(metodo, params, timeout);
}

void TDMClientPxy::registraOnline(const std::string& ns) {
    if (!conectado())
        return;
    chama("TCallbackSM.registraOnline", json::array({ns, fclientId, fCallbackId}),
          ms(config_.leituraTimeOut()));
}

void TDMClientPxy::registraOffline(const std::string& ns) {
    if (!conectado())
        return;
    chama("TCallbackSM.registraOffline", json::array({ns}), ms(config_.leituraTimeOut()));
}

void TDMClientPxy::registraPlCsNoPxy() {
    if (!conectado())
        return;
    try {
        // The list is read on the loop, which owns it; the call is made here, not on the loop.
        std::string lstPLC;
        if (!naJanela([&] {
                for (const std::string& ns : janela_.numerosSerieDispositivos())
                    lstPLC += ns + "\r\n";
            }))
            return;
        chama("TCallbackSM.registra", json::array({lstPLC, fclientId, fCallbackId}),
              ms(config_.leituraTimeOut()));
    } catch (const std::exception& e) {
        escreveLog(e.what());
    }
}

std::string TDMClientPxy::comunicaCliente(const TItemThreadComunicaPxy& item) {
    // The central server calls the processing page on our behalf: allow for its connect and read.
    const TConfigIni& cfg = config_;
    const auto prazo = ms(cfg.conexaoTimeOut() + cfg.leituraTimeOut());
    return textoDe(chama(
        "TCallbackSM.comunicaCliente",
        json::array({item.link, item.texto, item.numeroSerie, item.dispositivo, item.Metodopost}), prazo));
}

void TDMClientPxy::TimerPxyVivoTimer() {
    {
        // A connection thread at work is already on it: failing the check now would only make it
        // drop an attempt that may be about to succeed.
        std::lock_guard lock(sinal_);
        if (threadConectar && !threadTerminou_)
            return;
    }
    // A call waiting for its answer is the check itself: it fails on its own if the link is dead.
    // Queuing the test behind it would only find the lock taken and drop a working link.
    if (const auto c = conexaoAtual(); c && c->isOpen() && c->busy())
        return;
    timerLigado_ = false;
    try {
        chama("TCallbackSM.teste", json::array(), ms(config_.leituraTimeOut()));
        timerLigado_ = true;
    } catch (const std::exception&) {
        desconectar();
        conectar();
    }
}

void TDMClientPxy::recebePedido(const std::weak_ptr<RpcConnection>& origem, json pedido) {
    const json id = pedido["id"];
    std::string motivo;
    const auto params = pedido.find("params");
    const std::size_t argumento =
        params != pedido.end() && params->is_object() && params->contains("arg")
            ? (*params)["arg"].dump(-1, ' ', false, json::error_handler_t::replace).size()
            : 0;
    if (argumento > opcoes_.maxArgumento) {
        motivo = "argumento do pedido maior que " + std::to_string(opcoes_.maxArgumento) + " bytes";
        argumentoLog_.log("Servidor central: pedido recusado: " + motivo);
    } else if (!pedidos_.tryPush(Pedido{origem, std::move(pedido)}, opcoes_.maxPedidosEmEspera)) {
        motivo = "fila de pedidos cheia (" + std::to_string(opcoes_.maxPedidosEmEspera) + " em espera)";
        filaCheiaLog_.log("Servidor central: pedido recusado: " + motivo);
    } else {
        return;
    }
    // Answered from the reader at once: the server learns now, and nothing of it is kept.
    if (auto conexao = origem.lock())
        conexao->send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32000}, {"message", motivo}}}},
                      ms(config_.leituraTimeOut()));
}

void TDMClientPxy::atendeCallbacks() {
    while (std::optional<Pedido> pedido = pedidos_.pop(workerCallback_.stopToken())) {
        json& m = pedido->mensagem;
        json resposta = {{"jsonrpc", "2.0"}, {"id", m["id"]}};
        const json params = m.value("params", json::object());
        if (m["method"] != "callback") {
            resposta["error"] = {{"code", -32601}, {"message", "metodo desconhecido"}};
        } else if (!params.is_object() || params.value("callbackId", json()) != fCallbackId) {
            resposta["error"] = {{"code", -32602}, {"message", "callbackId desconhecido"}};
        } else {
            try {
                resposta["result"] = trataPedido_(params.value("arg", json()));
            } catch (const std::exception& e) {
                resposta["error"] = {{"code", -32000}, {"message", e.what()}};
            }
        }
        if (auto conexao = pedido->conexao.lock())
            conexao->send(resposta, ms(config_.leituraTimeOut()));
    }
}

} // namespace velmar
