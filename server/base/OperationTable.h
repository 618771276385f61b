// The operation set as data: each published operation's name, its arguments in order with their
// kinds, and the call that binds parsed arguments to VelmarOperations. The REST routes, the DataSnap
// methods, their description and JavaScript proxy, and the central-server requests all read it, so an
// operation is added here and in its implementation only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

class PieceSource;
class VelmarOperations;

enum class ArgKind {
    Text,
    // A value that is not a whole 32-bit number (the empty text included) is 0.
    LenientInt,
    // A value that is not a whole 32-bit number stops the call with "VALOR INTEIRO INVALIDO".
    StrictInt,
};

// What an operation may wait on for long: such calls are kept apart from the others, so that a flood
// of them cannot hold up every other request.
enum class Wait {
    None,
    // A fingerprint reader or the enrolment lock (an enrolment waits seconds for a finger).
    Device,
    // A remote page that is fetched to check it answers.
    RemotePage,
};

struct OperationArg {
    const char* name; // the published argument name (DataSnap methods, proxy, page)
    ArgKind kind;
    const char* formField; // the REST route's form field
    const char* remoteKey; // the key of a central-server request
};

// One argument after parsing: its text, and its number for the integer kinds.
struct ArgValue {
    std::string text;
    int number = 0;
};

struct Operation {
    const char* name; // the route ("/metodos/" + name) and the method name
    // The "metodo" of a central-server request that reaches this operation the plain way; nullptr
    // where the request handler has rules of its own (comando, textoPadrao, log).
    const char* remoteName;
    std::vector<OperationArg> args;
    // args.size() values in the order of args.
    std::string (*call)(VelmarOperations& ops, const std::vector<ArgValue>& args);
    Wait wait = Wait::None;
    // The operation's own failure word, answered at once when too many calls already wait.
    const char* busyWord = nullptr;
    // Reads only: never recorded in the audit trail.
    bool consulta = false;
    // Set for an operation whose answer may be long: the same text as call, a piece at a time.
    std::unique_ptr<PieceSource> (*pieces)(VelmarOperations& ops,
                                           const std::vector<ArgValue>& args) = nullptr;

    bool isInteger(std::size_t i) const { return args[i].kind != ArgKind::Text; }
};

// The operations in the order of the REST action table.
const std::vector<Operation>& operationTable();

// The operation of that name, compared without regard to case; nullptr when there is none.
const Operation* findOperation(std::string_view name);
// The operation a central-server "metodo" names (compared exactly); nullptr when there is none.
const Operation* findRemoteOperation(std::string_view metodo);

// Parses one raw argument by its kind; false only for a StrictInt that is not a whole number.
bool parseArgument(ArgKind kind, std::string raw, ArgValue& out);

// "string" or "integer": the argument kinds as the method description and the proxy name them.
const char* argTypeName(ArgKind kind);

} // namespace velmar
