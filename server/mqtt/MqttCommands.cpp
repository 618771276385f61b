// MQTT requests through the operation table.
#include "MqttCommands.h"

#include "base/AuditTrail.h"
#include "base/JsonDepth.h"
#include "base/OperationTable.h"
#include "base/ResultWords.h"

#include <nlohmann/json.hpp>

namespace velmar {

namespace {

// The id is echoed in whatever JSON type the request used, or as null when it is absent.
std::string resposta(const nlohmann::json& id, const std::string& resultado) {
    return nlohmann::ordered_json{{"id", id}, {"resultado", resultado}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

MqttCommands::MqttCommands(VelmarOperations& ops, AuditTrail* trail,
                           std::function<void(const std::string&, const std::string&)> reply)
    : ops_(ops), trail_(trail), reply_(std::move(reply)) {
    thread_.start([this] { run(); });
}

MqttCommands::~MqttCommands() {
    thread_.stopAndJoin();
}

void MqttCommands::accept(const std::string& operation, const std::string& payload) {
    // Succeeds while fewer than kMaxWaiting requests wait; otherwise the request is answered right
    // away on the caller's thread, which is the library's loop.
    if (queue_.tryPush({operation, payload}, kMaxWaiting))
        return;
    const Operation* op = findOperation(operation);
    nlohmann::json id = nullptr;
    // Depth-checked, then parsed without exceptions: bad text yields a value that is not an
    // object, so the id stays null.
    const auto j =
        jsonNestingWithin(payload) ? nlohmann::json::parse(payload, nullptr, false) : nlohmann::json();
    if (j.is_object() && j.contains("id"))
        id = j["id"];
    // An unknown operation has no busy word, so it gets the unknown-error word.
    reply_(operation, resposta(id, op && op->busyWord ? op->busyWord : resultado::kErroDesconhecido));
}

void MqttCommands::run() {
    // pop returns empty once a stop is requested, which ends the loop; requests are answered one
    // at a time.
    while (auto item = queue_.pop(thread_.stopToken()))
        reply_(item->first, answer(item->first, item->second, ops_, trail_));
}

std::string MqttCommands::answer(const std::string& operation, const std::string& payload,
                                 VelmarOperations& ops, AuditTrail* trail) {
    // Depth-checked like every JSON from outside; a payload that is not an object is refused.
    if (!jsonNestingWithin(payload))
        return resposta(nullptr, resultado::kErroDesconhecido);
    const auto j = nlohmann::json::parse(payload, nullptr, false);
    if (!j.is_object())
        return resposta(nullptr, resultado::kErroDesconhecido);
    const nlohmann::json id = j.contains("id") ? j["id"] : nlohmann::json(nullptr);
    const Operation* op = findOperation(operation);
    if (!op)
        return resposta(id, resultado::kErroDesconhecido);
    std::vector<ArgValue> args(op->args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string texto;
        // An integer 3 becomes the text "3", a string is passed as is, and an absent or null field
        // leaves empty text for parseArgument to judge.
        if (const auto it = j.find(op->args[i].formField); it != j.end()) {
            if (it->is_string())
                texto = it->get<std::string>();
            else if (it->is_number_integer())
                texto = it->dump();
            else if (!it->is_null())
                return resposta(id, op->isInteger(i) ? resultado::kValorInteiroInvalido
                                                     : resultado::kErroDesconhecido);
        }
        if (!parseArgument(op->args[i].kind, texto, args[i]))
            return resposta(id, resultado::kValorInteiroInvalido);
    }
    // Any exception from the operation becomes the unknown-error word, so the commands' thread
    // keeps running.
    try {
        AuditEntry contexto;
        contexto.via = "MQTT";
        return resposta(id, chamaAuditado(*op, ops, args, trail, contexto));
    } catch (...) {
        return resposta(id, resultado::kErroDesconhecido);
    }
}

} // namespace velmar
