// Reads one central-server request (a JSON value), checks its numbers and calls the operation it
// names; the answer is a JSON value.
#pragma once

#include "RemoteOperations.h"

#include <nlohmann/json.hpp>

namespace velmar {

class AuditTrail;

// Handles one request; never throws. A JSON string starting with "#TESTE" asks whether the device
// whose serial number follows is listed ("OK" or "false"); an object is a request (its keys are
// compared exactly, its values read as text). Every answer is a JSON string but the one of a log
// query with valid dates, which is the array of records. Anything that goes wrong answers
// "ERRO DESCONHECIDO".
// Every request that changes something is recorded in auditoria (edge "central") when it is set.
nlohmann::ordered_json handleRemoteRequest(const nlohmann::ordered_json& valor, RemoteOperations& ops,
                                           AuditTrail* auditoria = nullptr);

} // namespace velmar
