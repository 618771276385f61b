// The central server link: the one outgoing connection to the central server, its connection thread
// with the retry loop, the keep-alive, the registration of devices and the callback through which the
// central server sends requests. Safe to call from any thread.
#pragma once

#include "JanelaPxy.h"
#include "RpcConnection.h"
#include "TThreadConectar.h"
#include "base/Guarded.h"
#include "base/LogGate.h"
#include "base/MetricCounter.h"
#include "base/WorkQueue.h"
#include "base/WorkerThread.h"
#include "coordination/CentralLink.h"
#include "coordination/TItemThreadComunicaPxy.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmar {

class MainLoop;
namespace net {
class NetworkCore;
}

class TConfigIni;

class TDMClientPxy : public CentralLink {
public:
    using json = RpcConnection::json;

    struct Opcoes {
        // Pause between connection attempts and between keep-alive checks. Only tests change them.
        std::chrono::milliseconds intervaloTentativa{5000};
        std::chrono::milliseconds intervaloVivo{5000};
        // The account's password; by default from the environment or central.secret in the program folder.
        std::function<std::optional<std::string>(std::string& erro)> senha;
        // The network core; by default the program's shared one.
        std::shared_ptr<net::NetworkCore> core;
        // Requests of the central server that may wait while one runs, and the largest argument one
        // may carry (its JSON text); beyond either a request is answered at once with an error.
        std::size_t maxPedidosEmEspera = 64;
        std::size_t maxArgumento = 64 * 1024;
    };

    // Runs a request of the central server (TPLCCtrl::trataRespostaDoPxy in the program).
    using TrataPedido = std::function<json(const json& valor)>;

    // loop, config and janela must outlive this object. The link starts not in use; the keep-alive
    // timer runs from here on.
    TDMClientPxy(MainLoop& loop, const TConfigIni& config, JanelaPxy& janela, TrataPedido trataPedido,
                 Opcoes opcoes);
    // Stops the keep-alive and a running connection thread (a connect or call in progress is cut short),
    // unregisters the callback and closes the connection. Not on the main loop's thread while the loop
    // still runs: the threads it joins may be waiting for the loop.
    ~TDMClientPxy() override;
    TDMClientPxy(const TDMClientPxy&) = delete;
    TDMClientPxy& operator=(const TDMClientPxy&) = delete;

    // The main window's switch: store the flag, then connect (true) or disconnect (false).
    void defineUsoProxy(bool usar);
    bool usarProxy() const { return usarProxy_.load(); }

    // Starts connecting when the link is in use; shows the idle state otherwise.
    void conectar();
    // Closes the link (or has the connection thread do it).
    void desconectar();
    bool conectado() const;

    // CentralLink: nothing while not connected; an RpcError reaches the caller.
    void registraOnline(const std::string& ns) override;
    void registraOffline(const std::string& ns) override;
    // Sends the whole device list; nothing while not connected; errors are logged.
    void registraPlCsNoPxy();

    // Forwards one event; the processing page's reply text. Throws RpcError.
    std::string comunicaCliente(const TItemThreadComunicaPxy& item);

    // The keep-alive check (main loop thread): teste, and on failure disconnect and connect again.
    void TimerPxyVivoTimer();
    bool timerPxyVivoLigado() const { return timerLigado_.load(); }

    const std::string& clientId() const { return fclientId; }
    const std::string& CallbackId() const { return fCallbackId; }

    // Requests of the central server waiting for the callback worker.
    std::size_t pedidosEmEspera() const { return pedidos_.size(); }
    // Connections made after the first one (each time the link came back).
    const MetricCounter& reconexoes() const { return reconexoes_; }

    // From another thread (the forwarding thread's stop): cuts calls in progress short.
    void interrompeChamadas();

private:
    friend class TThreadConectar;
    void executaThreadConectar(TThreadConectar& thread);
    void interrompeTentativa();
    // One attempt; true when connected.
    bool tentaConectar(TThreadConectar& thread);
    void fechaConexao();
    void mostraEstadoDesconectado();
    // Runs fn on the loop thread and waits (inline on the loop thread); false when the loop is gone.
    bool naJanela(const std::function<void()>& fn);
    void mostraIconeOK();
    void mostraIconeErro();
    std::shared_ptr<RpcConnection> conexaoAtual() const;
    json chama(const std::string& metodo, const json& params, std::chrono::milliseconds timeout);
    void atendeCallbacks();
    // On the connection's reader thread: queues a request of the central server, or answers it at once
    // with an error when it is too large or too many wait.
    void recebePedido(const std::weak_ptr<RpcConnection>& origem, json pedido);
    void anotaFalha(const std::string& motivo);

    MainLoop& loop_;
    const TConfigIni& config_;
    JanelaPxy& janela_;
    TrataPedido trataPedido_;
    Opcoes opcoes_;
    std::shared_ptr<net::NetworkCore> core_;
    std::string fclientId;
    std::string fCallbackId;
    std::atomic<bool> usarProxy_{false};
    std::atomic<bool> timerLigado_{true};

    // Guards the connection thread and the flags below; never held during a remote call or a wait
    // for the loop.
    std::mutex sinal_;
    std::unique_ptr<TThreadConectar> threadConectar;
    bool threadTerminou_ = true;
    bool desconexaoPendente_ = false;
    bool reconectarApos_ = false;
    bool encerrando_ = false;

    struct Conexoes {
        std::shared_ptr<RpcConnection> conexao;   // open and registered: connected
        std::shared_ptr<RpcConnection> tentativa; // being opened by the connection thread
    };
    Guarded<Conexoes> conexoes_;
    std::string ultimaFalha_; // connection thread only
    bool jaConectou_ = false; // connection thread only
    MetricCounter reconexoes_;

    // Requests of the central server, with the connection to answer on.
    struct Pedido {
        std::weak_ptr<RpcConnection> conexao;
        json mensagem;
    };
    WorkQueue<Pedido> pedidos_;
    LogGate filaCheiaLog_{std::chrono::seconds(10)};
    LogGate argumentoLog_{std::chrono::seconds(10)};
    WorkerThread workerCallback_{"PxyCallback"};
    WorkerThread timerPxyVivo_{"TimerPxyVivo"}; // last: stopped first
};

} // namespace velmar
