// The controller coordinator.
#include "TPLCCtrl.h"

#include "ClientReply.h"
#include "RemoteRequestHandler.h"
#include "base/OperatorLog.h"
#include "base/ResultWords.h"
#include "config/TConfigIni.h"
#include "device/TControladorUSB.h"
#include "device/TThreadComandoPLC.h"
#include "device/TVelmar.h"
#include "records/TdmCache.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <utility>

namespace velmar {

namespace {

using namespace resultado;

// A DDMMYYYY text of eight digits naming a day that exists.
std::optional<std::chrono::local_days> leData(const std::string& texto) {
    // Only eight plain digits get past these tests, so the stoi calls below cannot throw.
    // year_month_day::ok then rejects impossible days: 29022023 fails while 29022024 passes. The
    // year test rejects 0000.
    if (texto.size() != 8)
        return std::nullopt;
    for (char c : texto)
        if (c < '0' || c > '9')
            return std::nullopt;
    const unsigned dia = static_cast<unsigned>(std::stoi(texto.substr(0, 2)));
    const unsigned mes = static_cast<unsigned>(std::stoi(texto.substr(2, 2)));
    const int ano = std::stoi(texto.substr(4, 4));
    const std::chrono::year_month_day data{std::chrono::year{ano}, std::chrono::month{mes},
                                           std::chrono::day{dia}};
    if (ano < 1 || !data.ok())
        return std::nullopt;
    return std::chrono::local_days{data};
}

} // namespace

// maxConsultasLog is clamped to at least 1 before it sizes consultas_, so a zero or negative
// setting becomes 1.
TPLCCtrl::TPLCCtrl(TConfigIni& config, TdmCache& registros, TControladorUSB& usb,
                   std::unique_ptr<HttpRequester> http)
    : config_(config), registros_(registros), usb_(usb),
      ThreadComunicaDireto(std::make_unique<TThreadComunicaDireto>(*this, config, std::move(http))),
      consultas_(registros, static_cast<std::size_t>(std::max(1, config.maxConsultasLog()))) {}

TPLCCtrl::~TPLCCtrl() {
    // The forwarder is taken out under its lock first, so a concurrent comunicaPxy finds none and
    // goes direct. Then the direct thread is asked to stop, the forwarder is stopped and both are
    // destroyed. Only then are the controllers cleared: the direct thread was given this
    // coordinator and can reach the registry through it until it is gone.
    std::unique_ptr<CentralForwarder> pxy =
        ThreadComunicaPxy.with([](std::unique_ptr<CentralForwarder>& t) { return std::move(t); });
    ThreadComunicaDireto->requestStop();
    if (pxy)
        pxy->para();
    pxy.reset();
    ThreadComunicaDireto.reset();
    dic.with([](Registro& r) { r.clear(); });
}

void TPLCCtrl::defineJanelaPrincipal(MainWindowLink* janela) {
    janela_.set(janela);
}

void TPLCCtrl::defineModuloFinger(FingerModule* finger) {
    finger_.set(finger);
}

void TPLCCtrl::defineLinkCentral(CentralLink* link) {
    central_.set(link);
}

void TPLCCtrl::definePublicadorEventos(EventPublisher* publicador) {
    eventos_.set(publicador);
}

// A publisher failure is logged with the serial and swallowed, so it never interrupts the plug
// handling that calls this.
void TPLCCtrl::avisaDispositivo(const std::string& tipo, const std::string& numSerie, bool conectado) {
    eventos_.run([&](EventPublisher& p) {
        try {
            p.dispositivo(tipo, numSerie, conectado);
        } catch (const std::exception& e) {
            escreveLog(numSerie + "> erro ao publicar o dispositivo: " + e.what());
        }
    });
}

void TPLCCtrl::defineThreadComunicaPxy(std::unique_ptr<CentralForwarder> thread) {
    // The new forwarder is swapped in under the lock, and the old one is stopped only after with()
    // has returned, so stopping it never runs while comunicaPxy's lock is held. A null thread
    // removes forwarding, and events then go direct.
    std::unique_ptr<CentralForwarder> antigo = ThreadComunicaPxy.with(
        [&](std::unique_ptr<CentralForwarder>& t) { return std::exchange(t, std::move(thread)); });
    if (antigo)
        antigo->para();
}

// --- Registry

bool TPLCCtrl::existe(const std::string& numSerie) {
    return dic.with([&](const Registro& r) { return r.contains(numSerie); });
}

// A serial already registered keeps its controller: the offered one is not stored and comes back
// to the caller, while a stored one leaves an empty pointer to return. The notices go out after
// the registry lock is let go, whether or not the controller was stored.
std::unique_ptr<TVelmar> TPLCCtrl::add(const std::string& numSerie, std::unique_ptr<TVelmar> PLC) {
    dic.with([&](Registro& r) {
        if (!r.contains(numSerie)) {
            r.emplace(numSerie, std::move(PLC));
            escreveLog(numSerie + "> PLC CONECTADA");
        }
    });
    avisaDispositivo("plc", numSerie, true);
    avisaLinkCentral(numSerie, true);
    return PLC;
}

void TPLCCtrl::remove(const std::string& numSerie) {
    dic.with([&](Registro& r) {
        auto it = r.find(numSerie);
        if (it != r.end()) {
            // The controller is destroyed while the registry lock is held, before its entry is
            // erased.
            it->second.reset();
            r.erase(it);
            escreveLog(numSerie + "> PLC DESCONECTADA");
        }
    });
    avisaDispositivo("plc", numSerie, false);
    avisaLinkCentral(numSerie, false);
}

void TPLCCtrl::avisaLinkCentral(const std::string& numSerie, bool online) {
    // A central server that fails to take the notice must not undo the plug handling around it: the
    // controller works locally all the same, and the next connection sends the whole list again.
    central_.run([&](CentralLink& link) {
        try {
            if (online)
                link.registraOnline(numSerie);
            else
                link.registraOffline(numSerie);
        } catch (const std::exception& e) {
            escreveLog(numSerie + "> erro ao avisar o servidor central: " + e.what());
        }
    });
}

// Takes the registry itself, so it is called only inside dic.with. It answers null for an unknown
// serial, and the pointer is only good while that lock is held.
TVelmar* TPLCCtrl::obtemPLC(Registro& registro, const std::string& numSerie) {
    auto it = registro.find(numSerie);
    return it == registro.end() ? nullptr : it->second.get();
}

// Used wherever a serial is empty: the first controller the USB layer lists, or kSemPLC when it
// lists none.
std::string TPLCCtrl::NumSeriePLCPadrao() {
    const std::vector<std::string> lista = usb_.listaPLC();
    return lista.empty() ? std::string(kSemPLC) : lista.front();
}

// --- Operations

std::string TPLCCtrl::comando(const std::string& numeroSerie, int nRele, int releTempo,
                              const std::string& texto, int textoTempo) {
    // sinalExecucao puts door commands one after another, across comando and msgPadrao.
    std::lock_guard execucao(sinalExecucao);
    const std::string ns = numeroSerie.empty() ? NumSeriePLCPadrao() : numeroSerie;
    const std::string resultado = dic.with([&](Registro& r) -> std::string {
        TVelmar* plc = obtemPLC(r, ns);
        if (!plc)
            return kNumeroSerieNaoEncontrado;
        return plc->comando(nRele, releTempo, texto, textoTempo) ? kOk : kErroDesconhecido;
    });
    // The log line is written whatever the result, an unknown serial included.
    escreveLog(ns + "> cmd nRele:" + std::to_string(nRele) + " releTempo:" + std::to_string(releTempo) +
               " texto : " + texto + " textoTempo:" + std::to_string(textoTempo));
    return resultado;
}

// Unlike comando, it takes no execution lock, uses no default serial and writes no log line. It
// answers false for an unknown serial or a refused command.
bool TPLCCtrl::queueCommand(const std::string& numSerie, int nRele, int releTempo, const std::string& texto,
                            int textoTempo) {
    return dic.with([&](Registro& r) {
        TVelmar* plc = obtemPLC(r, numSerie);
        return plc && plc->comando(nRele, releTempo, texto, textoTempo);
    });
}

std::string TPLCCtrl::msgPadrao(const std::string& numeroSerie, const std::string& texto) {
    // Default texts follow one another, so the stored one is always the one shown.
    std::lock_guard padrao(sinalMsgPadrao);
    // The lock order is sinalMsgPadrao, then sinalExecucao; anything that takes both must keep it.
    std::string ns;
    {
        std::lock_guard execucao(sinalExecucao);
        ns = numeroSerie.empty() ? NumSeriePLCPadrao() : numeroSerie;
        const bool mostrado = dic.with([&](Registro& r) {
            TVelmar* plc = obtemPLC(r, ns);
            if (plc)
                plc->setMsgPadraoLinha1(texto);
            return plc != nullptr;
        });
        // An unknown serial returns before the setting is written or logged.
        if (!mostrado)
            return kNumeroSerieNaoEncontrado;
    }
    // Written after the door-command lock is let go: a slow disk never holds a door command back.
    config_.escrever(ns, "TEXTO_PADRAO", texto);
    escreveLogNumerado(
        [&](int anterior) { return ns + "> L:" + std::to_string(anterior) + " Msg Padrao" + texto; });
    return kOk;
}

std::string TPLCCtrl::pegaLog(const std::string& /*ns: every device's records are returned*/,
                              const std::string& dataIni, const std::string& dataFim) {
    try {
        const auto ini = leData(dataIni);
        const auto fim = leData(dataFim);
        if (!ini || !fim)
            return kDataInvalida;
        // The end day is passed as the following day, so 01032024 to 01032024 asks for the range
        // from 1 March up to 2 March, the whole of the end day.
        return registros_.obtemLog(*ini, *fim + std::chrono::days{1});
    } catch (const std::exception& e) {
        // The dates were fine: a log that cannot be read is the server's failure, not a bad date.
        escreveLog(std::string("Erro ao consultar o log de eventos: ") + e.what());
        return kErroDesconhecido;
    }
}

std::unique_ptr<PieceSource> TPLCCtrl::pegaLogEmPartes(const std::string& /*ns: as pegaLog*/,
                                                       const std::string& dataIni,
                                                       const std::string& dataFim) {
    try {
        const auto ini = leData(dataIni);
        const auto fim = leData(dataFim);
        if (!ini || !fim)
            return PieceSource::whole(kDataInvalida);
        // An empty query from consultas_ answers the error word as a whole piece, like a query
        // that throws.
        auto consulta = consultas_.abre(*ini, *fim + std::chrono::days{1});
        return consulta ? std::move(consulta) : PieceSource::whole(kErroDesconhecido);
    } catch (const std::exception& e) {
        escreveLog(std::string("Erro ao consultar o log de eventos: ") + e.what());
        return PieceSource::whole(kErroDesconhecido);
    }
}

std::string TPLCCtrl::atualizaLstOffline(const std::string& nsPLC, const std::string& nsLeitor,
                                         const std::string& usuarioID, int nRele, int releTempo,
                                         const std::string& texto, int textoTempo) {
    // The user is required before anything is read or written.
    if (usuarioID.empty())
        return "USUARIOID INVALIDO";
    try {
        const std::string plc = nsPLC.empty() ? NumSeriePLCPadrao() : nsPLC;
        std::string leitor = nsLeitor;
        if (leitor.empty()) {
            // An empty reader serial takes the finger module's default one, or stays empty when no
            // module is plugged in.
            leitor = finger_.call([](FingerModule& f) { return f.numeroSeriePadrao(); }, std::string());
        }
        escreveLog("listaOffLine - ns:" + leitor + "nRele" + std::to_string(nRele) +
                   " releTempo:" + std::to_string(releTempo) + " texto:" + texto +
                   " textoTempo:" + std::to_string(textoTempo));
        registros_.adicionaEditaLstOffLine(plc, leitor, usuarioID, nRele, releTempo, texto, textoTempo);
        return kOk;
    } catch (...) {
        return kErroDesconhecido;
    }
}

// --- Replies and offline decisions

void TPLCCtrl::executaResposta(int nRele, const std::string& nsPLC, const std::string& nsLeitor,
                               const std::string& metodo, int releTempo, int textoTempo,
                               const std::string& texto, int idLog, const std::string& usuarioID) {
    // The result word is dropped; the remote handler answers kOk on its own.
    executa(nRele, nsPLC, nsLeitor, metodo, releTempo, textoTempo, texto, idLog, usuarioID);
}

std::string TPLCCtrl::executa(int nRele, const std::string& nsPLC, const std::string& nsLeitor,
                              const std::string& metodo, int releTempo, int textoTempo,
                              const std::string& texto, int idLog, const std::string& usuarioID) {
    // The door decision never depends on the record files: each write is tried on its own, and its
    // failure is told to the operator without holding back the command.
    gravaRegistro(idLog, nsLeitor, nsPLC, nRele, releTempo, texto, textoTempo);
    // resultado stays empty for a method other than comando or textoPadrao, and also when the
    // attempt throws. The event record above is written in either case.
    std::string resultado;
    falhas_.attempt("Erro ao executar o comando", [&] {
        if (metodo == "comando")
            resultado = comando(nsPLC, nRele, releTempo, texto, textoTempo);
        else if (metodo == "textoPadrao")
            resultado = msgPadrao(nsPLC, texto);
    });
    // Only an executed comando with a known user teaches the offline list, and only with CacheTipo
    // 0. A failed write is counted like a record failure.
    if (metodo == "comando" && !usuarioID.empty() && config_.CacheTipo() == 0)
        if (!falhas_.attempt("Erro ao gravar a lista offline", [&] {
                registros_.adicionaEditaLstOffLine(nsPLC, nsLeitor, usuarioID, nRele, releTempo, texto,
                                                   textoTempo);
            }))
            falhasGravacao_.add();
    return resultado;
}

void TPLCCtrl::publicaDecisao(EventDecision decisao) {
    // The default serial is filled in only when a publisher is plugged in, and only for comando
    // and erro decisions, the ones that went to a controller.
    eventos_.run([&](EventPublisher& p) {
        // The controller a command without a serial number went to.
        if (decisao.nsPLC.empty() && (decisao.metodo == "comando" || decisao.metodo == "erro"))
            decisao.nsPLC = NumSeriePLCPadrao();
        try {
            p.decisao(decisao);
        } catch (const std::exception& e) {
            escreveLog(decisao.numeroSerie + "> erro ao publicar a decisao: " + e.what());
        }
    });
}

void TPLCCtrl::gravaRegistro(int idLog, const std::string& nsLeitor, const std::string& nsPLC, int nRele,
                             int releTempo, const std::string& texto, int textoTempo) {
    // A nonzero idLog completes the record comunicaCliente opened for the event. 0 means none was
    // opened, so a whole record is added instead.
    if (!falhas_.attempt("Erro ao gravar o registro do evento", [&] {
            if (idLog != 0)
                registros_.completaLogRastreado(idLog, "comando", nsPLC, nRele, releTempo, texto, textoTempo);
            else
                registros_.AddLog("comando", nsLeitor, nsPLC, nRele, releTempo, texto, textoTempo);
        }))
        falhasGravacao_.add();
}

void TPLCCtrl::registraSemDecisao(const std::string& nsPLC, const std::string& nsLeitor,
                                  const std::string& texto, int textoTempo, int idLog) {
    // There is no reply and no offline decision here. The record is written with no relay (nRele
    // 0, releTempo 0), and the decision goes out as semConexao with an empty result.
    gravaRegistro(idLog, nsLeitor, nsPLC, 0, 0, texto, textoTempo);
    publicaDecisao({idLog, nsLeitor, "semConexao", "comando", nsPLC, 0, 0, texto, textoTempo, ""});
}

void TPLCCtrl::executaComandoOffLine(const std::string& nsLeitor, const std::string& usuarioID, int idLog) {
    // An offline list that cannot be read decides like an unknown user: the text OFFLINE, no door.
    OfflineCommand c{0, 0, "OFFLINE", 4000, "NAO ENCONTRADO"};
    falhas_.attempt("Erro ao ler a lista offline",
                    [&] { c = registros_.obtemComandoOffLine(nsLeitor, usuarioID); });
    // The empty user keeps executa from writing the offline list back with the decision it just
    // read from it.
    const std::string resultado =
        executa(c.nRele, c.nsPLC, nsLeitor, "comando", c.releTempo, c.textoTempo, c.texto, idLog, "");
    publicaDecisao({idLog, nsLeitor, "offline", "comando", c.nsPLC, c.nRele, c.releTempo, c.texto,
                    c.textoTempo, resultado});
}

void TPLCCtrl::trataRespostaCliente(const std::string& resposta, const std::string& nsLeitor,
                                    const std::string& usuarioID, int idLog) {
    trataResposta(resposta, nsLeitor, usuarioID, idLog, "pagina");
}

void TPLCCtrl::trataRespostaCentral(const std::string& resposta, const std::string& nsLeitor,
                                    const std::string& usuarioID, int idLog) {
    trataResposta(resposta, nsLeitor, usuarioID, idLog, "central");
}

void TPLCCtrl::trataResposta(const std::string& resposta, const std::string& nsLeitor,
                             const std::string& usuarioID, int idLog, const char* origem) {
    // sinalRespostaCliente puts replies from the page and from the central server one after
    // another.
    std::lock_guard lock(sinalRespostaCliente);
    const ClientReply r = parseClientReply(resposta);
    if (r.erro) {
        // An error reply shows its text for 4000 ms, with no relay, on the controller it names, or
        // on the default one when none is named. It goes through comando, not executa, so no event
        // record is written and the offline list is not touched.
        const std::string resultado = comando(r.numeroSerie, 0, 0, *r.erro, 4000);
        publicaDecisao({idLog, nsLeitor, origem, "erro", r.numeroSerie, 0, 0, *r.erro, 4000, resultado});
        return;
    }
    const std::string resultado = executa(r.nRele, r.numeroSerie, nsLeitor, r.metodo, r.releTempo, r.txttempo,
                                          r.texto, idLog, usuarioID);
    publicaDecisao({idLog, nsLeitor, origem, r.metodo, r.numeroSerie, r.nRele, r.releTempo, r.texto,
                    r.txttempo, resultado});
}

nlohmann::ordered_json TPLCCtrl::trataRespostaDoPxy(const nlohmann::ordered_json& valor) {
    // sinalRespostaDoPxy puts central-server requests one after another. This coordinator is the
    // operation set they reach, and a null auditoria_ leaves them unaudited.
    std::lock_guard lock(sinalRespostaDoPxy);
    return handleRemoteRequest(valor, *this, auditoria_);
}

// --- Forwarding

void TPLCCtrl::comunicaCliente(const std::string& link, const std::string& texto,
                               const std::string& numeroSerie, const std::string& dispositivo,
                               bool Metodopost, bool publicaEvento) {
    // The event still goes out when its record cannot be opened; its reply then adds a record of its
    // own (idLog 0). The failure is told once per reason until a record is written again: a log that
    // cannot be written must not add a line to every event.
    int idLog = 0;
    if (!falhas_.attempt("Erro ao registrar o evento",
                         [&] { idLog = registros_.AddLogRastreado(numeroSerie, texto); }))
        falhasGravacao_.add();
    // The published kind renames plc to sensor; the other device kinds pass as they are.
    if (publicaEvento)
        eventos_.run([&](EventPublisher& p) {
            try {
                p.evento(idLog, numeroSerie, dispositivo == "plc" ? "sensor" : dispositivo, texto);
            } catch (const std::exception& e) {
                escreveLog(numeroSerie + "> erro ao publicar o evento: " + e.what());
            }
        });
    // falaSempreDireto overrides the window's switch. With no window plugged in, the switch reads
    // false and the event goes direct too.
    if (config_.falaSempreDireto()) {
        comunicaDireto(link, texto, idLog, Metodopost, dispositivo, numeroSerie);
        return;
    }
    if (janela_.call([](MainWindowLink& j) { return j.usaServidorCentral(); }, false))
        comunicaPxy(link, texto, idLog, Metodopost, dispositivo, numeroSerie);
    else
        comunicaDireto(link, texto, idLog, Metodopost, dispositivo, numeroSerie);
}

void TPLCCtrl::comunicaDireto(const std::string& link, const std::string& texto, int idLog, bool Metodopost,
                              const std::string& dispositivo, const std::string& numeroSerie) {
    // The fields go in TItemThreadComunicaPxy's order: link, text, serial, device kind, method,
    // record.
    ThreadComunicaDireto->add({link, texto, numeroSerie, dispositivo, Metodopost, idLog});
}

void TPLCCtrl::comunicaPxy(const std::string& link, const std::string& texto, int idLog, bool Metodopost,
                           const std::string& dispositivo, const std::string& numeroSerie) {
    // add runs under the forwarder lock, so the forwarder cannot be swapped out between the test
    // and the hand-over. With none set, the event goes to the direct thread.
    if (ThreadComunicaPxy.with([&](std::unique_ptr<CentralForwarder>& t) {
            if (t)
                t->add({link, texto, numeroSerie, dispositivo, Metodopost, idLog});
            return t != nullptr;
        }))
        return;
    comunicaDireto(link, texto, idLog, Metodopost, dispositivo, numeroSerie);
}

// --- Figures

std::vector<std::pair<std::string, std::size_t>> TPLCCtrl::filasComando() {
    // A snapshot of each controller's pending command count, taken under the registry lock so that
    // no controller leaves during the walk.
    return dic.with([](Registro& r) {
        std::vector<std::pair<std::string, std::size_t>> filas;
        filas.reserve(r.size());
        for (const auto& [ns, plc] : r)
            filas.emplace_back(ns, plc->ThreadComandoPLC().pendentes());
        return filas;
    });
}

// --- What central-server requests reach

bool TPLCCtrl::existeDispositivo(const std::string& ns) {
    // false when no window is plugged in.
    return janela_.call([&](MainWindowLink& j) { return j.existeDispositivo(ns); }, false);
}

std::string TPLCCtrl::cadastraDigital(const std::string& nsLeitor, const std::string& nsPLC,
                                      const std::string& usuarioID, int idxDedo) {
    // Each finger and settings operation answers kErroDesconhecido when its module or window is
    // not plugged in.
    return finger_.call(
        [&](FingerModule& f) { return f.cadastraDigital(nsLeitor, nsPLC, usuarioID, idxDedo); },
        std::string(kErroDesconhecido));
}

std::string TPLCCtrl::cadastraTemplateDigital(const std::string& templateAnsi) {
    return finger_.call([&](FingerModule& f) { return f.cadastraTemplateDigital(templateAnsi); },
                        std::string(kErroDesconhecido));
}

std::string TPLCCtrl::excluiDigital(const std::string& usuarioID, int idxDedo) {
    return finger_.call([&](FingerModule& f) { return f.excluiDigital(usuarioID, idxDedo); },
                        std::string(kErroDesconhecido));
}

std::string TPLCCtrl::excluiTodasDigitais(const std::string& usuarioID) {
    return finger_.call([&](FingerModule& f) { return f.excluiTodasDigitais(usuarioID); },
                        std::string(kErroDesconhecido));
}

std::string TPLCCtrl::buscaIni(const std::string& secao, const std::string& identificador) {
    return janela_.call([&](MainWindowLink& j) { return j.buscaIni(secao, identificador); },
                        std::string(kErroDesconhecido));
}

std::string TPLCCtrl::atualizaIni(const std::string& secao, const std::string& identificador,
                                  const std::string& valor) {
    return janela_.call([&](MainWindowLink& j) { return j.atualizaIni(secao, identificador, valor); },
                        std::string(kErroDesconhecido));
}

std::string TPLCCtrl::atualizaLinkProcessamento(const std::string& link) {
    return janela_.call([&](MainWindowLink& j) { return j.atualizaLinkProcessamento(link); },
                        std::string(kErroDesconhecido));
}

} // namespace velmar
