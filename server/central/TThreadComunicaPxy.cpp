// Forwarding of input events through the central server.
#include "TThreadComunicaPxy.h"

#include "TDMClientPxy.h"
#include "base/OperatorLog.h"
#include "config/TConfigIni.h"
#include "coordination/TPLCCtrl.h"

#include <chrono>

namespace velmar {

namespace {

std::int64_t agoraMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TThreadComunicaPxy::TThreadComunicaPxy(TDMClientPxy& dmPxy, TPLCCtrl& P, const TConfigIni& config)
    : DMClientPxy(dmPxy), PLCCtrl(P), config_(config),
      fila(
          "ThreadComunicaPxy", [this](TItemThreadComunicaPxy item) { processaItem(std::move(item)); },
          [this] { DMClientPxy.interrompeChamadas(); }) {}

bool TThreadComunicaPxy::mostraSemConexao(const TItemThreadComunicaPxy& item) {
    if (!PLCCtrl.existe(item.numeroSerie))
        return false;
    PLCCtrl.queueCommand(item.numeroSerie, 0, 0, kSemConexao, kSemConexaoTempoMs);
    // Not a request line: it only keeps the event traceable (it was neither forwarded nor decided).
    escreveLog(item.numeroSerie + "> " + kSemConexao + ": evento nao encaminhado");
    // The event happened: its record says what the controller showed, so the log lists it.
    PLCCtrl.registraSemDecisao(item.numeroSerie, item.numeroSerie, kSemConexao, kSemConexaoTempoMs,
                               item.idLog);
    figuras_.undecided.add();
    return true;
}

bool TThreadComunicaPxy::decideOffline(const TItemThreadComunicaPxy& item) {
    if (!config_.offlineSemPxy())
        return false;
    escreveLog(item.numeroSerie + "> " + kSemConexao + ": evento decidido pela lista offline");
    PLCCtrl.executaComandoOffLine(item.numeroSerie, item.texto, item.idLog);
    figuras_.offline.add();
    return true;
}

void TThreadComunicaPxy::processaItem(TItemThreadComunicaPxy item) {
    if (!DMClientPxy.conectado()) {
        // With OFFLINE_SEM_PXY every event is decided from the offline list while the link is down, as
        // when the processing page cannot be reached; by default a controller's event is not decided.
        if (decideOffline(item) || mostraSemConexao(item)) {
            DMClientPxy.conectar();
            return;
        }
    }
    escreveLog("solicita ao servidor..");
    const std::int64_t inicio = agoraMs();
    std::string resposta;
    bool semResposta = false;
    figuras_.forwarded.add();
    const auto enviado = std::chrono::steady_clock::now();
    try {
        resposta = DMClientPxy.comunicaCliente(item);
        figuras_.latency.observe(std::chrono::steady_clock::now() - enviado);
        escreveLog("obteve resposta em: " + std::to_string(agoraMs() - inicio) + " ms");
    } catch (const std::exception& e) {
        figuras_.latency.observe(std::chrono::steady_clock::now() - enviado);
        // A call cut short by shutdown is not the link's failure: nothing is decided for it.
        if (fila.stopRequested())
            return;
        escreveLog("Servidor central: " + std::string(e.what()));
        if (decideOffline(item) || mostraSemConexao(item)) {
            DMClientPxy.desconectar();
            DMClientPxy.conectar();
            return;
        }
        // A fingerprint reader is no controller: its event is completed as an empty reply.
        resposta.clear();
        semResposta = true;
        figuras_.undecided.add();
    }
    try {
        PLCCtrl.trataRespostaCentral(resposta, item.numeroSerie, item.texto, item.idLog);
        if (!semResposta)
            figuras_.decided.add();
    } catch (const std::exception& e) {
        escreveLog("Erro no metod: " + resposta + "Errro: " + e.what() +
                   " em: " + std::to_string(agoraMs() - inicio) + " ms");
        PLCCtrl.executaComandoOffLine(item.numeroSerie, item.texto, item.idLog);
        figuras_.offline.add();
        escreveLog("comando offline executado em: " + std::to_string(agoraMs() - inicio) + " ms");
    }
}

} // namespace velmar
