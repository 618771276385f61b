// The web module: the action table of the HTTP service, from a request to its reply.
#pragma once

#include "WebMessages.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmar {

class ApiKeyGuard;
class AuditTrail;
class DataSnapServer;
class PieceSource;
struct Operation;
class VelmarOperations;
class WebFileDispatcher;

class TWebModule1 {
public:
    // Decides whether a client may use the /metodos/ routes (the allowed-client list).
    using ClientFilter = std::function<bool(const std::string& normalizedAddress)>;
    // The page for "/" (the server-function page, or a short product page).
    using HomePage = std::function<std::string(const WebRequest&)>;

    TWebModule1(VelmarOperations& operacoes, ClientFilter filtro, HomePage paginaInicial);

    // The DataSnap endpoint and the web folder's files, tried in that order after the /metodos/
    // routes; either may be null. Set before the listener starts.
    void defineServicos(DataSnapServer* datasnap, WebFileDispatcher* arquivos);
    // The API-key check of the /metodos/ routes and the DataSnap calls, after the allowed-client list;
    // null: none. Set before the listener starts.
    void defineGuarda(ApiKeyGuard* guarda) { guarda_ = guarda; }
    // Where the /metodos/ calls that change something are recorded; null: nowhere. Set before the
    // listener starts.
    void defineAuditoria(AuditTrail* auditoria) { auditoria_ = auditoria; }
    // The text of GET /metrics (the program's figures for a monitoring system), guarded like the
    // /metodos/ routes; empty: no such route. Set before the listener starts.
    void defineMetricas(std::function<std::string()> pagina) { metricas_ = std::move(pagina); }

    // Routes another part of the program serves below a path prefix ("/console"): tried after the
    // /metodos/ routes, before DataSnap and the files. aguarda and ocupado play the parts of
    // operacaoQueAguarda and ocupado for them (either may be unset). Set before the listener starts.
    struct Rotas {
        std::string prefixo;
        std::function<WebReply(const WebRequest&)> atende;
        std::function<const Operation*(const WebRequest&)> aguarda;
        std::function<WebReply(const WebRequest&, const Operation&)> ocupado;
    };
    void defineRotas(Rotas rotas) { rotas_.push_back(std::move(rotas)); }

    // Dispatches one request. Thread-safe: keeps no state between requests. An error that escapes an
    // operation becomes status 500 with its message.
    WebReply handle(const WebRequest& request) const;

    // The operation a request calls when it is one that may wait long (Wait in the operation table),
    // by a /metodos/ route or a DataSnap call; nullptr otherwise. Reads the path alone: cheap enough
    // to decide, before a thread is given to the request, where it runs.
    const Operation* operacaoQueAguarda(const WebRequest& request) const;
    // The answer for such a call when too many already wait: the operation's failure word, in the form
    // of the way it came in (a client the allowed-client list refuses still gets its refusal).
    WebReply ocupado(const WebRequest& request, const Operation& op) const;

    // `{"resultado":"` + text + `"}` with the text inserted verbatim, in Latin-1.
    static WebReply resultado(const std::string& texto);
    // The same answer for a text made a piece at a time: the bytes of resultado(whole text), sent as
    // they are made when there is more than one piece.
    static WebReply resultadoEmPartes(std::unique_ptr<PieceSource> fonte);

private:
    // The refusal of the key check for a call that came in that way, or nullopt when it goes on.
    // chave: the accepted key's name, "-" without one.
    // The routes registered for the prefix request.path is below, or nullptr.
    const Rotas* rotasDe(const WebRequest& request) const;
    std::optional<WebReply> recusaDaGuarda(const WebRequest& request, bool datasnap,
                                           std::string& chave) const;

    VelmarOperations& operacoes_;
    ClientFilter filtro_;
    HomePage paginaInicial_;
    DataSnapServer* datasnap_ = nullptr;
    WebFileDispatcher* arquivos_ = nullptr;
    ApiKeyGuard* guarda_ = nullptr;
    AuditTrail* auditoria_ = nullptr;
    std::vector<Rotas> rotas_;
    std::function<std::string()> metricas_;
};

} // namespace velmar
