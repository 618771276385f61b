// The DataSnap endpoint.
#include "DataSnapServer.h"

#include "base/AuditTrail.h"
#include "base/JsonDepth.h"
#include "base/OperationTable.h"
#include "base/OperatorLog.h"
#include "base/PieceSource.h"
#include "base/ResultWords.h"
#include "base/TextEncoding.h"
#include "base/TextRules.h"
#include "net/Url.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <stdexcept>
#include <vector>

namespace velmar {

namespace {

using Json = nlohmann::ordered_json;

// A failure the client gets as {"error":…} with status 500.
struct CallError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string dumpJson(const Json& value) {
    // Texts from outside may not be UTF-8; they must not make the answer fail.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

WebReply jsonReply(int status, const Json& body) {
    WebReply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = dumpJson(body);
    return reply;
}

WebReply errorReply(int status, const std::string& message) {
    return jsonReply(status, Json{{"error", message}});
}

WebReply resultReply(Json result) {
    // DataSnap wraps a result in a one-element array: "ok" becomes {"result":["ok"]}.
    return jsonReply(200, Json{{"result", Json::array({std::move(result)})}});
}

// A path segment as text: percent-decoded; bytes that are not UTF-8 read as Latin-1.
std::string segmentText(std::string_view raw) {
    std::string decoded = net::percentDecode(raw);
    // Text that is already valid UTF-8 stays as it is; only other bytes are taken as Latin-1.
    return text::isValidUtf8(decoded) ? decoded : text::latin1ToUtf8(decoded);
}

std::vector<std::string> splitPath(std::string_view raw) {
    std::vector<std::string> segments;
    // Dropping one leading slash keeps the first segment from being empty.
    if (!raw.empty() && raw.front() == '/')
        raw.remove_prefix(1);
    std::size_t pos = 0;
    while (true) {
        const std::size_t slash = raw.find('/', pos);
        // Each segment is decoded after the split, so an encoded slash (%2F) stays inside its
        // argument instead of splitting it.
        segments.push_back(
            segmentText(raw.substr(pos, slash == std::string_view::npos ? raw.npos : slash - pos)));
        if (slash == std::string_view::npos)
            break;
        pos = slash + 1;
    }
    // "/CloseSession/" names no empty argument; "//" inside does.
    if (segments.size() > 1 && segments.back().empty())
        segments.pop_back();
    return segments;
}

// The session id a request sends back in its Pragma header, or empty.
std::string sessionFromPragma(std::string_view pragma) {
    // Walks comma-separated items such as "dssession=ab12, dssessionexpires=1200000" and returns
    // the value of the first item named dssession in any case.
    while (!pragma.empty()) {
        const std::size_t comma = pragma.find(',');
        const std::string_view item = text::trim(pragma.substr(0, comma));
        const std::size_t eq = item.find('=');
        if (eq != std::string_view::npos && text::equalsNoCase(text::trim(item.substr(0, eq)), "dssession"))
            return std::string(text::trim(item.substr(eq + 1)));
        if (comma == std::string_view::npos)
            break;
        pragma.remove_prefix(comma + 1);
    }
    return {};
}

std::string jsonArgText(const Json& v) {
    // A string gives its text without quotes and null gives an empty text; numbers, booleans,
    // arrays and objects give their compact JSON, so 5 becomes "5".
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_null())
        return {};
    return dumpJson(v);
}

// Arguments sent as a JSON body: {"_parameters":[…]} or a bare array.
void appendBodyArguments(const std::string& body, std::vector<std::string>& args) {
    // A blank body adds no arguments and is never parsed.
    if (text::trim(body).empty())
        return;
    // The nesting depth is checked on the raw text, so an over-deep body is refused before any
    // parse.
    if (!jsonNestingWithin(body))
        throw CallError("corpo JSON aninhado demais");
    // With exceptions off, text that is not JSON gives a discarded value, which is neither array
    // nor object and so reaches the error below.
    const Json value = Json::parse(body, nullptr, false);
    const Json* list = nullptr;
    if (value.is_array())
        list = &value;
    else if (value.is_object() && value.contains("_parameters") && value["_parameters"].is_array())
        list = &value["_parameters"];
    if (!list)
        throw CallError("corpo deve ser JSON {\"_parameters\":[...]} ou uma lista");
    // Body arguments go after those already taken from the path.
    for (const auto& v : *list)
        args.push_back(jsonArgText(v));
}

const Operation* findMethod(const std::string& httpMethod, const std::string& name) {
    // POST with "Foo" tries "updateFoo" first, then "Foo"; GET and any other method look up the
    // name alone.
    const char* prefix = text::equalsNoCase(httpMethod, "POST")     ? "update"
                         : text::equalsNoCase(httpMethod, "PUT")    ? "accept"
                         : text::equalsNoCase(httpMethod, "DELETE") ? "cancel"
                                                                    : nullptr;
    if (prefix)
        if (const Operation* op = findOperation(prefix + name))
            return op;
    return findOperation(name);
}

Json describeMethod(const Operation& op) {
    Json params = Json::array();
    // Every parameter is described as an input with its kind's type name, and every method as
    // returning a string.
    for (const auto& arg : op.args)
        params.push_back({{"Name", arg.name}, {"Type", argTypeName(arg.kind)}, {"Direction", "in"}});
    return {{"MethodName", op.name}, {"Parameters", params}, {"ReturnType", "string"}};
}

Json describeClass() {
    Json methods = Json::array();
    for (const auto& op : operationTable())
        methods.push_back(describeMethod(op));
    return {{"ClassName", DataSnapServer::kClassName}, {"Methods", methods}};
}

} // namespace

DataSnapServer::DataSnapServer(VelmarOperations& operacoes, ConnectCheck podeConectar,
                               std::chrono::milliseconds sessionExpiry, std::size_t sessionCap)
    : operacoes_(operacoes), podeConectar_(std::move(podeConectar)), sessions_(sessionExpiry, sessionCap) {}

bool DataSnapServer::handles(std::string_view path) {
    constexpr std::string_view kPrefix = "/datasnap";
    // The prefix comparison ignores case, so "/DATASNAP/rest/…" is handled too; paths shorter than
    // the prefix never match.
    return path.size() >= kPrefix.size() && text::equalsNoCase(path.substr(0, kPrefix.size()), kPrefix);
}

const Operation* DataSnapServer::operacaoChamada(const WebRequest& request) {
    if (!handles(request.path))
        return nullptr;
    // The raw path is preferred so decoding happens per segment; the decoded path serves when no
    // raw one was kept.
    const std::vector<std::string> seg = splitPath(request.rawPath.empty() ? request.path : request.rawPath);
    if (seg.size() < 4 || !text::equalsNoCase(seg[0], "datasnap") || !text::equalsNoCase(seg[1], "rest") ||
        !text::equalsNoCase(seg[2], kClassName))
        return nullptr;
    // Unlike dispatch, this finds nothing for DSAdmin or any class but metodos.
    return findMethod(request.method, seg[3]);
}

WebReply DataSnapServer::resultado(const std::string& texto) {
    return resultReply(texto);
}

WebReply DataSnapServer::erro(int status, const std::string& message) {
    return errorReply(status, message);
}

WebReply DataSnapServer::resultadoEmPartes(std::unique_ptr<PieceSource> fonte) {
    std::string primeira;
    // When the first piece is also the last, the answer is an ordinary single reply.
    if (!fonte->next(primeira))
        return resultReply(std::move(primeira));
    // The result text as a JSON string, escaped piece by piece: the pieces end between records, never
    // inside a character, so the escaped pieces together are the whole text escaped.
    const auto escapado = [](const std::string& pedaco) {
        const std::string texto = dumpJson(Json(pedaco));
        // Dumping the piece as a JSON string and dropping its surrounding quotes leaves just the
        // escaped content.
        return texto.substr(1, texto.size() - 2);
    };
    WebReply reply;
    reply.contentType = "application/json";
    reply.body = "{\"result\":[\"" + escapado(primeira);
    // The source moves into a shared_ptr so the callback holding it can be copied. Each call
    // appends one escaped piece, and after the last it closes the string, array and object.
    reply.mais = [fonte = std::shared_ptr<PieceSource>(std::move(fonte)), escapado](std::string& out) {
        std::string pedaco;
        const bool mais = fonte->next(pedaco);
        out += escapado(pedaco);
        if (!mais)
            out += "\"]}";
        return mais;
    };
    return reply;
}

WebReply DataSnapServer::handle(const WebRequest& request, const std::string& chave) {
    std::string session = sessionFromPragma(request.pragma);
    // An absent, unknown or expired id all lead to a new session.
    if (session.empty() || !sessions_.reuse(session)) {
        // A new session: the connection check runs, and a refusal creates nothing and logs nothing.
        if (podeConectar_ && !podeConectar_(request.clientAddress))
            return errorReply(403, "Acesso negado");
        session = sessions_.open();
    }
    WebReply reply = dispatch(request, session, chave);
    // The expiry goes out in milliseconds, 1200000 with the default.
    reply.headers.emplace_back(
        "Pragma", "dssession=" + session + ",dssessionexpires=" + std::to_string(sessions_.expiry().count()));
    return reply;
}

WebReply DataSnapServer::dispatch(const WebRequest& request, const std::string& session,
                                  const std::string& chave) {
    const std::vector<std::string> seg = splitPath(request.rawPath.empty() ? request.path : request.rawPath);
    // seg: "datasnap", "rest", class, method, arguments…
    if (seg.size() < 4 || !text::equalsNoCase(seg[0], "datasnap") || !text::equalsNoCase(seg[1], "rest"))
        return errorReply(500, "Caminho nao reconhecido: use /datasnap/rest/<classe>/<metodo>/<argumentos>");
    const std::string& classe = seg[2];
    const std::string& metodo = seg[3];
    // The segments after the method are the arguments, in order.
    std::vector<std::string> args(seg.begin() + 4, seg.end());
    try {
        if (text::equalsNoCase(classe, "DSAdmin")) {
            if (text::equalsNoCase(metodo, "GetPlatformName"))
                return resultReply("Linux");
            if (text::equalsNoCase(metodo, "CloseSession"))
                return resultReply(sessions_.close(session));
            if (text::equalsNoCase(metodo, "DescribeClass")) {
                if (args.empty() || !text::equalsNoCase(args[0], kClassName))
                    throw CallError("Classe nao encontrada: " + (args.empty() ? std::string() : args[0]));
                return resultReply(describeClass());
            }
            if (text::equalsNoCase(metodo, "DescribeMethod")) {
                // "metodos.comando"
                const std::string nome = args.empty() ? std::string() : args[0];
                const std::size_t dot = nome.find('.');
                const Operation* op =
                    dot == std::string::npos || !text::equalsNoCase(nome.substr(0, dot), kClassName)
                        ? nullptr
                        : findOperation(nome.substr(dot + 1));
                if (!op)
                    throw CallError("Metodo nao encontrado: " + nome);
                return resultReply(describeMethod(*op));
            }
            throw CallError("Metodo nao encontrado: DSAdmin." + metodo);
        }
        if (!text::equalsNoCase(classe, kClassName))
            throw CallError("Classe nao encontrada: " + classe);
        const Operation* op = findMethod(request.method, metodo);
        if (!op)
            throw CallError("Metodo nao encontrado: " + std::string(kClassName) + "." + metodo);
        // The body is read only once the method is known, so an unknown method fails before any
        // body parse.
        appendBodyArguments(request.body, args);
        // Too many arguments is an error; too few is allowed.
        if (args.size() > op->args.size())
            throw CallError("Numero de argumentos errado para " + std::string(kClassName) + "." + op->name +
                            ": " + std::to_string(args.size()) + " recebidos, " +
                            std::to_string(op->args.size()) + " esperados");
        // Missing trailing arguments are empty texts or 0.
        std::vector<ArgValue> values(op->args.size());
        // A supplied argument that does not parse answers with the invalid-integer result text as
        // a normal result. A missing one is parsed from an empty text, and a parse failure there
        // is not treated as a failure.
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!parseArgument(op->args[i].kind, i < args.size() ? args[i] : std::string(), values[i]) &&
                i < args.size())
                return resultReply(resultado::kValorInteiroInvalido);
        // A read, never in the audit trail: its answer may be long and goes a piece at a time.
        if (op->pieces)
            return resultadoEmPartes(op->pieces(operacoes_, values));
        // The audit entry records the client's address, the API key's name and that the call came
        // through DataSnap.
        return resultReply(chamaAuditado(*op, operacoes_, values, auditoria_,
                                         AuditEntry::doPedido(request.clientAddress, chave, "DataSnap")));
    } catch (const CallError& e) {
        return errorReply(500, e.what()); // about the call itself: the client's to know
    } catch (const std::exception& e) {
        // Any other exception is logged with class and method, while the client gets only the
        // generic kErroInterno text.
        escreveLog("Erro ao atender " + classe + "." + metodo + ": " + e.what());
        return errorReply(500, kErroInterno);
    } catch (...) {
        escreveLog("Erro ao atender " + classe + "." + metodo + ": erro desconhecido");
        return errorReply(500, kErroInterno);
    }
}

} // namespace velmar
