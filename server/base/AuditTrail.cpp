// The audit trail's rules shared by every edge.
#include "AuditTrail.h"

#include "OperationTable.h"
#include "OperatorLog.h"
#include "TextRules.h"

#include <exception>

namespace velmar {

namespace {

// A sliding window compares each slice of texto of parte's length without regard to case. For
// example, "senhaCentral" matches "SENHA" at position 0.
bool contemSemCaixa(std::string_view texto, std::string_view parte) {
    if (parte.size() > texto.size())
        return false;
    for (std::size_t i = 0; i + parte.size() <= texto.size(); ++i)
        if (text::equalsNoCase(texto.substr(i, parte.size()), parte))
            return true;
    return false;
}

// The argument of that name, or nullptr.
const ArgValue* argumento(const Operation& op, const std::vector<ArgValue>& args, std::string_view nome) {
    // Pairs the declared names with the values by position and stops at the shorter of the two
    // lists.
    for (std::size_t i = 0; i < op.args.size() && i < args.size(); ++i)
        if (nome == op.args[i].name)
            return &args[i];
    return nullptr;
}

// The result with every hidden argument's text replaced by "***" (an answer may echo what it was sent).
std::string semSegredos(std::string resultado, const std::vector<std::string>& segredos) {
    for (const auto& segredo : segredos) {
        // An empty secret would match at every position, so it is skipped.
        if (segredo.empty())
            continue;
        // The search resumes just past the "***" written, so "abcXabc" with the secret "abc"
        // becomes "***X***".
        for (std::size_t pos = resultado.find(segredo); pos != std::string::npos;
             pos = resultado.find(segredo, pos + 3))
            resultado.replace(pos, segredo.size(), "***");
    }
    return resultado;
}

} // namespace

std::string valorAuditado(const Operation& op, const std::vector<ArgValue>& args, std::size_t index) {
    const std::string_view nome = op.args[index].name;
    // A fingerprint template is always hidden. A "valor" is hidden when the "identificador"
    // argument contains SENHA in any case.
    if (nome == std::string_view("template"))
        return "***";
    if (nome == std::string_view("valor")) {
        // Settings whose key names a password (the settings password, the central account's).
        const ArgValue* identificador = argumento(op, args, "identificador");
        if (identificador && contemSemCaixa(identificador->text, "SENHA"))
            return "***";
    }
    return textoParaLog(args[index].text);
}

std::string chamaAuditado(const Operation& op, VelmarOperations& ops, const std::vector<ArgValue>& args,
                          AuditTrail* trail, const AuditEntry& contexto) {
    // Queries, and calls without a trail, go straight to the operation and leave no record.
    if (!trail || op.consulta)
        return op.call(ops, args);
    AuditEntry entry = contexto;
    entry.operacao = op.name;
    std::vector<std::string> segredos;
    for (std::size_t i = 0; i < op.args.size() && i < args.size(); ++i) {
        entry.argumentos.emplace_back(op.args[i].name, valorAuditado(op, args, i));
        // The raw text of each hidden argument is kept, so the result is masked too if it echoes
        // that text back.
        if (entry.argumentos.back().second == "***")
            segredos.push_back(args[i].text);
    }
    try {
        std::string result = op.call(ops, args);
        entry.resultado = textoParaLog(semSegredos(result, segredos));
        // The entry is recorded before the result is returned.
        trail->registra(entry);
        return result;
    } catch (const std::exception& e) {
        entry.resultado = textoParaLog(semSegredos(std::string("excecao: ") + e.what(), segredos));
        trail->registra(entry);
        throw;
    } catch (...) {
        // An exception of unknown type carries no message, so only "excecao" is kept.
        entry.resultado = "excecao";
        trail->registra(entry);
        throw;
    }
}

} // namespace velmar
