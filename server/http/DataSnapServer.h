// The DataSnap endpoint under /datasnap: the REST/JSON dialect DataSnap clients speak over HTTP, the
// server class `metodos` (the operation table), a minimal DSAdmin, sessions and the connection check.
#pragma once

#include "DataSnapSessions.h"
#include "WebMessages.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmar {

class AuditTrail;
class PieceSource;
class VelmarOperations;
struct Operation;

class DataSnapServer {
public:
    // DSServer1Connect: whether a client at that (normalised) address may open a session.
    using ConnectCheck = std::function<bool(const std::string& normalizedAddress)>;

    static constexpr const char* kClassName = "metodos";

    DataSnapServer(VelmarOperations& operacoes, ConnectCheck podeConectar,
                   std::chrono::milliseconds sessionExpiry = DataSnapSessions::kDefaultExpiry,
                   std::size_t sessionCap = DataSnapSessions::kDefaultCap);

    // Paths that begin with /datasnap, without regard to case.
    static bool handles(std::string_view path);

    // GET /datasnap/rest/<class>/<method>/<arg>/... (POST, PUT and DELETE try update…, accept…,
    // cancel… first). Every answer but a refused connection carries the session in its Pragma header.
    // Thread-safe.
    // chave: the name of the API key the call came with ("-": none), for the audit trail.
    WebReply handle(const WebRequest& request, const std::string& chave = "-");

    // Where the calls that change something are recorded; null: nowhere. Set before the listener starts.
    void defineAuditoria(AuditTrail* auditoria) { auditoria_ = auditoria; }

    // The metodos operation a request calls, found from its path alone (no session, no body read);
    // nullptr for anything else.
    static const Operation* operacaoChamada(const WebRequest& request);
    // A call's answer carrying just that result text.
    static WebReply resultado(const std::string& texto);
    // A refused or failed call's answer: {"error": message} with that status.
    static WebReply erro(int status, const std::string& message);
    // The same answer for a text made a piece at a time: the bytes of resultado(whole text), sent as
    // they are made when there is more than one piece.
    static WebReply resultadoEmPartes(std::unique_ptr<PieceSource> fonte);

    // Ends every session ("Parar Servidor", before the listener goes).
    void encerraSessoes() { sessions_.closeAll(); }
    DataSnapSessions& sessions() { return sessions_; }

private:
    WebReply dispatch(const WebRequest& request, const std::string& session, const std::string& chave);

    VelmarOperations& operacoes_;
    ConnectCheck podeConectar_;
    DataSnapSessions sessions_;
    AuditTrail* auditoria_ = nullptr;
};

} // namespace velmar
