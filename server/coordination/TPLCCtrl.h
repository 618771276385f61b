// The controller coordinator: the registry of plugged controllers by serial number, command
// execution and default messages, replies and offline decisions, and the hand-over of input events
// to the forwarding threads.
#pragma once

#include "CentralForwarder.h"
#include "CentralLink.h"
#include "ConsultasLog.h"
#include "EventPublisher.h"
#include "FailureLog.h"
#include "FingerModule.h"
#include "HttpRequester.h"
#include "MainWindowLink.h"
#include "RemoteOperations.h"
#include "ReplyHandler.h"
#include "TThreadComunicaDireto.h"
#include "base/Guarded.h"
#include "base/MetricCounter.h"
#include "base/Plug.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmar {

class AuditTrail;
class TConfigIni;
class TControladorUSB;
class TVelmar;
class TdmCache;

// The one implementation of the operation set: the REST routes and the central-server requests both
// call it.
class TPLCCtrl : public ReplyHandler, public RemoteOperations {
public:
    static constexpr const char* kSemPLC = "SEM_PLC";

    // Starts the direct forwarding thread at once (over the network core unless a requester is given).
    // The settings, the record files and the enumerator must outlive this object.
    TPLCCtrl(TConfigIni& config, TdmCache& registros, TControladorUSB& usb,
             std::unique_ptr<HttpRequester> http = nullptr);
    // Stops both forwarding threads (a request in progress is cut short), then frees the
    // registered controllers, which show their offline text. The enumerator must still exist.
    ~TPLCCtrl() override;
    TPLCCtrl(const TPLCCtrl&) = delete;
    TPLCCtrl& operator=(const TPLCCtrl&) = delete;

    // --- The parts of the program that come later plug in here (nullptr unplugs). The objects are
    // not owned; unplugging waits for the calls in progress on them to return, so the owner may free
    // one right after unplugging it. Until they are plugged in (and once unplugged):
    // no device is listed, the central server is not used, the settings operations and the
    // fingerprint operations answer "ERRO DESCONHECIDO", and the default reader is empty.
    void defineJanelaPrincipal(MainWindowLink* janela);
    void defineModuloFinger(FingerModule* finger);
    void defineLinkCentral(CentralLink* link);
    // The event bus (the MQTT bridge), when the program has one.
    void definePublicadorEventos(EventPublisher* publicador);
    // Tells the event bus, when one is plugged in, that a device came or went: tipo "plc" (called by the
    // registry itself) or "finger" (the fingerprint module's readers).
    void avisaDispositivo(const std::string& tipo, const std::string& numSerie, bool conectado);
    // Tells the central link, when one is plugged in, that a device came or went (the controllers
    // here, and the fingerprint module's readers); its errors are logged, never thrown.
    void avisaLinkCentral(const std::string& numSerie, bool online);
    // The central forwarding thread, owned from here on; stopped and freed with this object.
    // Without it, events meant for the central server go to the processing page.
    void defineThreadComunicaPxy(std::unique_ptr<CentralForwarder> thread);

    // --- Registry
    bool existe(const std::string& numSerie);
    // Registers PLC under numSerie unless the number is already taken: then the first object stays
    // and PLC is handed back untouched (nullptr when it was taken). Tells the central link in both
    // cases.
    [[nodiscard]] std::unique_ptr<TVelmar> add(const std::string& numSerie, std::unique_ptr<TVelmar> PLC);
    // Frees and unregisters the controller when registered; tells the central link in both cases.
    void remove(const std::string& numSerie);
    // The first plugged controller in enumeration order, or "SEM_PLC".
    std::string NumSeriePLCPadrao();

    // --- Operations (result words)
    std::string comando(const std::string& numeroSerie, int nRele, int releTempo, const std::string& texto,
                        int textoTempo) override;
    std::string msgPadrao(const std::string& numeroSerie, const std::string& texto) override;
    std::string pegaLog(const std::string& ns, const std::string& dataIni,
                        const std::string& dataFim) override;
    // At most MAX_CONSULTAS_LOG at once (read when this object is made); beyond them "ERRO DESCONHECIDO"
    // at once, as for a log that cannot be read.
    std::unique_ptr<PieceSource> pegaLogEmPartes(const std::string& ns, const std::string& dataIni,
                                                 const std::string& dataFim) override;
    std::string atualizaLstOffline(const std::string& nsPLC, const std::string& nsLeitor,
                                   const std::string& usuarioID, int nRele, int releTempo,
                                   const std::string& texto, int textoTempo) override;
    std::string cadastraDigital(const std::string& nsLeitor, const std::string& nsPLC,
                                const std::string& usuarioID, int idxDedo) override;
    std::string cadastraTemplateDigital(const std::string& templateAnsi) override;
    std::string excluiDigital(const std::string& usuarioID, int idxDedo) override;
    std::string excluiTodasDigitais(const std::string& usuarioID) override;
    std::string buscaIni(const std::string& secao, const std::string& identificador) override;
    std::string atualizaIni(const std::string& secao, const std::string& identificador,
                            const std::string& valor) override;
    std::string atualizaLinkProcessamento(const std::string& link) override;
    // Queues the command on a registered controller without an operator log line (the central
    // forwarding thread's "no connection" text); false when the serial number is not registered or its
    // queue is full.
    bool queueCommand(const std::string& numSerie, int nRele, int releTempo, const std::string& texto,
                      int textoTempo);

    // --- Forwarding
    // Completes the event's record idLog (a new record when it is 0) with what its controller showed
    // instead of a decision, so that the log lists the event: method "comando", nsPLC, no relay, texto for
    // textoTempo ms. Carries nothing out (the central forwarding thread, while its link is down).
    void registraSemDecisao(const std::string& nsPLC, const std::string& nsLeitor, const std::string& texto,
                            int textoTempo, int idLog);
    void executaComandoOffLine(const std::string& nsLeitor, const std::string& usuarioID, int idLog) override;
    // Opens the event's log record and queues it on a forwarding thread; returns at once. An event is
    // also told to the event bus (a sensor, dispositivo "plc", as "sensor"); publicaEvento false keeps
    // what is no event of its own off the bus (a reader's image).
    void comunicaCliente(const std::string& link, const std::string& texto, const std::string& numeroSerie,
                         const std::string& dispositivo, bool Metodopost, bool publicaEvento = true);
    // The processing page's reply to an event.
    void trataRespostaCliente(const std::string& resposta, const std::string& nsLeitor,
                              const std::string& usuarioID, int idLog) override;
    // The central server's reply to an event it was forwarded: carried out as the page's, and told to
    // the event bus as the central server's decision.
    void trataRespostaCentral(const std::string& resposta, const std::string& nsLeitor,
                              const std::string& usuarioID, int idLog);
    nlohmann::ordered_json trataRespostaDoPxy(const nlohmann::ordered_json& valor);
    // Where the central server's changing requests are recorded; null: nowhere. Set before the central
    // link starts.
    void defineAuditoria(AuditTrail* auditoria) { auditoria_ = auditoria; }

    // --- Figures for monitoring (any thread)
    // The controllers registered now, each with the commands waiting in its queue.
    std::vector<std::pair<std::string, std::size_t>> filasComando();
    // The direct forwarding thread: events waiting, and what became of those sent.
    std::size_t pendentesDireto() const { return ThreadComunicaDireto->pendentes(); }
    const ForwardingFigures& figurasDireto() const { return ThreadComunicaDireto->figuras(); }
    // Event records that could not be written (opened, completed, or the offline list updated).
    const MetricCounter& falhasGravacao() const { return falhasGravacao_; }

private:
    using Registro = std::map<std::string, std::unique_ptr<TVelmar>>;
    static TVelmar* obtemPLC(Registro& registro, const std::string& numSerie);
    // Completes the record idLog, or adds one when it is 0; a failure is told to the operator only.
    void gravaRegistro(int idLog, const std::string& nsLeitor, const std::string& nsPLC, int nRele,
                       int releTempo, const std::string& texto, int textoTempo);
    void comunicaDireto(const std::string& link, const std::string& texto, int idLog, bool Metodopost,
                        const std::string& dispositivo, const std::string& numeroSerie);
    void comunicaPxy(const std::string& link, const std::string& texto, int idLog, bool Metodopost,
                     const std::string& dispositivo, const std::string& numeroSerie);
    void trataResposta(const std::string& resposta, const std::string& nsLeitor, const std::string& usuarioID,
                       int idLog, const char* origem);
    // Carries out one reply (as executaResposta); the command's result word, empty when none ran.
    std::string executa(int nRele, const std::string& nsPLC, const std::string& nsLeitor,
                        const std::string& metodo, int releTempo, int textoTempo, const std::string& texto,
                        int idLog, const std::string& usuarioID);
    // Tells the event bus, when one is plugged in, what was done with an event; its errors are logged.
    void publicaDecisao(EventDecision decisao);

    // RemoteOperations: only central-server requests reach these.
    bool existeDispositivo(const std::string& ns) override;
    void executaResposta(int nRele, const std::string& nsPLC, const std::string& nsLeitor,
                         const std::string& metodo, int releTempo, int textoTempo, const std::string& texto,
                         int idLog, const std::string& usuarioID) override;

    // Lock order: sinalMsgPadrao before sinalExecucao before dic. None is taken again by its holder.
    std::mutex sinalExecucao;        // serialises comando and msgPadrao
    std::mutex sinalMsgPadrao;       // serialises msgPadrao with its settings write, outside sinalExecucao
    std::mutex sinalRespostaDoPxy;   // serialises trataRespostaDoPxy
    std::mutex sinalRespostaCliente; // serialises trataResposta (page and central replies)
    // Held while a command is queued on a controller, so that remove cannot free it in between.
    Guarded<Registro> dic;

    TConfigIni& config_;
    TdmCache& registros_;
    AuditTrail* auditoria_ = nullptr;
    TControladorUSB& usb_;
    Plug<MainWindowLink> janela_;
    Plug<FingerModule> finger_;
    Plug<CentralLink> central_;
    Plug<EventPublisher> eventos_;
    Guarded<std::unique_ptr<CentralForwarder>> ThreadComunicaPxy;
    std::unique_ptr<TThreadComunicaDireto> ThreadComunicaDireto;
    FailureLog falhas_;
    MetricCounter falhasGravacao_;
    ConsultasLog consultas_;
};

} // namespace velmar
