// The audit trail: who changed what through which way in. Every operation that changes something is
// recorded, with the caller's address, the API key's name, the edge, the operation, its arguments
// (secrets as "***") and its result, before the answer goes out.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmar {

class VelmarOperations;
struct ArgValue;
struct Operation;

struct AuditEntry {
    std::string horario;        // when: filled in by the store (local time, as the event log keeps it)
    std::string endereco = "-"; // the client's address
    std::string chave = "-";    // the API key's name
    std::string via;            // "REST", "DataSnap", "central", "janela"
    std::string operacao;
    std::vector<std::pair<std::string, std::string>> argumentos; // name, value (secrets as "***")
    std::string resultado;

    // The context of a request that came over an edge: the client's address, its key's name and the edge.
    static AuditEntry doPedido(std::string endereco, std::string chave, std::string via) {
        AuditEntry contexto;
        contexto.endereco = std::move(endereco);
        contexto.chave = std::move(chave);
        contexto.via = std::move(via);
        return contexto;
    }
};

class AuditTrail {
public:
    virtual ~AuditTrail() = default;
    // Records the entry, committed to disk when it returns. A failure is reported on the operator log
    // and never reaches the caller: the change it describes has happened already.
    virtual void registra(const AuditEntry& entry) noexcept = 0;
};

// An argument's value as the trail keeps it: "***" for secrets (a settings value whose key names a
// password, a fingerprint template), otherwise as the log would show it (registered secrets hidden,
// long texts cut).
std::string valorAuditado(const Operation& op, const std::vector<ArgValue>& args, std::size_t index);

// Calls op and, when it changes something and trail is set, records it with the context's address, key
// and edge before returning the result. An exception from the operation is recorded as its result
// "excecao: ..." and passed on.
std::string chamaAuditado(const Operation& op, VelmarOperations& ops, const std::vector<ArgValue>& args,
                          AuditTrail* trail, const AuditEntry& contexto);

} // namespace velmar
