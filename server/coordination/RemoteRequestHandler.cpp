// Central-server requests: reading, number checks and dispatch.
#include "RemoteRequestHandler.h"

#include "JsonText.h"
#include "base/AuditTrail.h"
#include "base/JsonDepth.h"
#include "base/OperationTable.h"
#include "base/OperatorLog.h"
#include "base/ResultWords.h"
#include "config/TConfigIni.h"

#include <map>
#include <string>

namespace velmar {

namespace {

using namespace resultado;
// A string request with this prefix is a presence test: "#TESTEABC" asks whether ABC is listed.
constexpr std::string_view kTeste = "#TESTE";

// The request's keys as text, a later occurrence overriding an earlier one, with the defaults the
// requests rely on: no numbers means 0, and a command without its own text shows the request itself.
using Campos = std::map<std::string, std::string, std::less<>>;

// The defaults are written first, and any key the request carries overwrites them, so an explicit
// texto replaces the dump of the whole request. Keys are kept exactly as sent, with no case
// folding.
Campos leRequisicao(const nlohmann::ordered_json& valor) {
    Campos c{{"nRele", "0"}, {"releTempo", "0"}, {"txttempo", "0"}, {"texto", valor.dump()}};
    for (const auto& [chave, v] : valor.items())
        c[chave] = jsonAsText(v);
    return c;
}

// An absent key reads as an empty string.
std::string campo(const Campos& c, std::string_view chave) {
    const auto it = c.find(chave);
    return it == c.end() ? std::string() : it->second;
}

// contexto marks every audit entry made for this request as coming from the central edge.
nlohmann::ordered_json atende(const nlohmann::ordered_json& valor, RemoteOperations& ops,
                              AuditTrail* auditoria) {
    AuditEntry contexto;
    contexto.via = "central";
    if (valor.is_string()) {
        const auto& s = valor.get_ref<const std::string&>();
        if (s.starts_with(kTeste))
            return ops.existeDispositivo(s.substr(kTeste.size())) ? kOk : "false";
    }
    if (!valor.is_object())
        return kErroDesconhecido;

    const Campos r = leRequisicao(valor);
    int idxDedo = 0;
    // idxDedo is checked only when present, and a bad one answers the general error word. The
    // three number checks run in this order, so a request with both a bad nRele and a bad
    // releTempo answers kReleInvalido.
    if (r.contains("idxDedo") && !leInteiro(campo(r, "idxDedo"), idxDedo))
        return kErroDesconhecido;
    int nRele = 0, releTempo = 0, txttempo = 0;
    if (!leInteiro(campo(r, "nRele"), nRele))
        return kReleInvalido;
    if (!leInteiro(campo(r, "releTempo"), releTempo))
        return kTempoInvalido;
    if (!leInteiro(campo(r, "txttempo"), txttempo))
        return kTempoInvalido;

    const std::string m = campo(r, "metodo");
    if (m == "log") {
        const std::string dIni = campo(r, "dIni"), dFim = campo(r, "dFim");
        if (dIni.empty() || dFim.empty())
            return kDataInvalida;
        // pegaLog answers kDataInvalida, which is passed on as text, or the records as JSON text.
        // Any other text that does not parse, such as the error word, throws in parse, and
        // handleRemoteRequest turns that into kErroDesconhecido.
        const std::string log = ops.pegaLog(campo(r, "numeroSerie"), dIni, dFim);
        if (log == kDataInvalida)
            return kDataInvalida;
        return nlohmann::ordered_json::parse(log);
    }
    if (m == "comando" || m == "textoPadrao") {
        // Run as a manual event: idLog 0 makes executa add a fresh record, and the empty user
        // keeps it from writing the offline list.
        ops.executaResposta(nRele, campo(r, "numeroSerie"), "manual", m, releTempo, txttempo,
                            campo(r, "texto"), 0, "");
        if (auditoria) {
            AuditEntry entry = contexto;
            entry.operacao = m;
            entry.argumentos = {{"numeroSerie", textoParaLog(campo(r, "numeroSerie"))},
                                {"nRele", std::to_string(nRele)},
                                {"releTempo", std::to_string(releTempo)},
                                {"texto", textoParaLog(campo(r, "texto"))},
                                {"textoTempo", std::to_string(txttempo)}};
            entry.resultado = kOk;
            auditoria->registra(entry);
        }
        return kOk;
    }
    // Accepted and answered with an empty string, doing nothing.
    if (m == "vinculaFinger")
        return "";
    if (const Operation* op = findRemoteOperation(m)) {
        // The numbers were checked above; an absent idxDedo is 0.
        std::vector<ArgValue> args(op->args.size());
        for (std::size_t i = 0; i < args.size(); ++i)
            parseArgument(op->args[i].kind, campo(r, op->args[i].remoteKey), args[i]);
        return chamaAuditado(*op, ops, args, auditoria, contexto);
    }
    return kMetodoDesconhecido;
}

} // namespace

nlohmann::ordered_json handleRemoteRequest(const nlohmann::ordered_json& valor, RemoteOperations& ops,
                                           AuditTrail* auditoria) {
    // Reading a request writes parts of it back as text, a walk as deep as the value.
    if (!jsonValueDepthWithin(valor, kMaxJsonDepth))
        return kErroDesconhecido;
    // Anything thrown inside answers the error word, including a log that does not parse and a
    // throwing operation; this keeps the promise never to throw.
    try {
        return atende(valor, ops, auditoria);
    } catch (...) {
        return kErroDesconhecido;
    }
}

} // namespace velmar
