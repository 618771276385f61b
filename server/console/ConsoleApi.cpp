// The web console's pages and calls.
#include "ConsoleApi.h"

#include "base/AuditTrail.h"
#include "base/JsonDepth.h"
#include "base/OperationTable.h"
#include "base/OperatorLog.h"
#include "base/PieceSource.h"
#include "base/ResultWords.h"
#include "base/TextRules.h"
#include "base/VelmarOperations.h"
#include "http/ClientAddress.h"
#include "http/FormFields.h"
#include "http/WebFileDispatcher.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>

namespace velmar {

using nlohmann::json;

namespace {

// handle strips this prefix, so api sees routes such as "login" or "digitais/excluir".
constexpr std::string_view kApi = "/console/api/";

// Every answer of the console: never cached, never framed, never sniffed into another type.
void securityHeaders(WebReply& reply) {
    reply.headers.emplace_back("Cache-Control", "no-store");
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    reply.headers.emplace_back("X-Frame-Options", "DENY");
    reply.headers.emplace_back("Referrer-Policy", "no-referrer");
    // Only same-origin resources load, images may also be data: URIs, the page cannot be framed,
    // forms post only to the same origin, and <base> is not allowed.
    reply.headers.emplace_back("Content-Security-Policy",
                               "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; "
                               "form-action 'self'; base-uri 'none'");
}

WebReply jsonReply(int status, const json& body) {
    WebReply reply;
    reply.status = status;
    reply.contentType = "application/json; charset=utf-8";
    // Compact output with ensure_ascii off keeps non-ASCII text as UTF-8, and the replace handler
    // turns invalid UTF-8 in a string into replacement characters instead of throwing.
    reply.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    securityHeaders(reply);
    return reply;
}

// Every error answer is a JSON object with one "erro" field and carries the same security headers.
WebReply erro(int status, const std::string& texto) {
    return jsonReply(status, json{{"erro", texto}});
}

// A field of the body as text: strings as they are, numbers and booleans written out, else empty.
std::string campo(const json& body, const char* name) {
    // A body that is not an object, including the discarded value of a failed parse, gives empty
    // text for every field.
    if (!body.is_object())
        return {};
    const auto it = body.find(name);
    if (it == body.end() || it->is_null())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_boolean())
        return it->get<bool>() ? "1" : "0";
    // Integers become decimal text; floats, arrays and objects fall through to their JSON text,
    // e.g. 1.5 gives "1.5".
    if (it->is_number_integer())
        return std::to_string(it->get<long long>());
    return it->dump();
}

// "2026-12-15" (a date field) or "15122026" (as obtemLog takes it) to obtemLog's form; other texts
// go as they are, and obtemLog answers them with its own word.
std::string dataObtemLog(const std::string& texto) {
    // "2026-12-15" becomes "15" + "12" + "2026" = "15122026"; only the two dash positions are
    // checked, not the digits.
    if (texto.size() == 10 && texto[4] == '-' && texto[7] == '-')
        return texto.substr(8, 2) + texto.substr(5, 2) + texto.substr(0, 4);
    return texto;
}

// The records of one piece of obtemLog's answer (the array's pieces each hold whole records); nothing
// when the piece is not part of an array (a word such as "DATA INVALIDA").
std::optional<json> registrosDe(std::string_view piece, bool first) {
    // A first piece such as "[{a},{b}" loses its "[", and a later piece such as ",{c}]" loses its
    // comma and "]"; either is then wrapped as "[...]" and parsed on its own.
    piece = text::trim(piece);
    if (first) {
        if (piece.empty() || piece.front() != '[')
            return std::nullopt;
        piece.remove_prefix(1);
    } else if (!piece.empty() && piece.front() == ',') {
        piece.remove_prefix(1);
    }
    if (!piece.empty() && piece.back() == ']')
        piece.remove_suffix(1);
    // Parsing with exceptions off yields a discarded value on bad text, which is not an array and
    // so gives nullopt. An empty later piece parses as an empty array.
    json records = json::parse("[" + std::string(piece) + "]", nullptr, false);
    if (!records.is_array())
        return std::nullopt;
    return records;
}

std::string emMinusculas(std::string t) {
    return text::toLowerAscii(std::move(t));
}

// Whether a record passes the filter: the controller or reader named, and the text anywhere in it
// (without regard to ASCII case).
bool passa(const json& record, const std::string& ns, const std::string& busca) {
    // The serial number must equal nsPLC or nsLeitor exactly; busca arrives already in lower case,
    // and each field is lowered before the search, with non-strings searched as their JSON text.
    if (!ns.empty() && record.value("nsPLC", "") != ns && record.value("nsLeitor", "") != ns)
        return false;
    if (busca.empty())
        return true;
    for (const auto& [key, value] : record.items()) {
        const std::string t = value.is_string() ? value.get<std::string>() : value.dump();
        if (emMinusculas(t).find(busca) != std::string::npos)
            return true;
    }
    return false;
}

// Column order of the CSV header and of every line; a column missing from a record becomes an
// empty field.
constexpr const char* kColunasCsv[] = {"ID",    "horario",    "usuarioID", "nRele", "releTempo",
                                       "texto", "textoTempo", "metodo",    "nsPLC", "nsLeitor"};

std::string linhaCsv(const json& record) {
    std::string line;
    bool first = true;
    for (const char* column : kColunasCsv) {
        if (!first)
            line += ',';
        first = false;
        const auto it = record.find(column);
        std::string value = it == record.end() || it->is_null() ? std::string()
                            : it->is_string()                   ? it->get<std::string>()
                                                                : it->dump();
        // A value holding a comma, quote, CR or LF is wrapped in quotes with inner quotes doubled:
        // a"b becomes "a""b".
        if (value.find_first_of(",\"\r\n") != std::string::npos) {
            std::string quoted = "\"";
            for (char c : value)
                quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            value = quoted + "\"";
        }
        line += value;
    }
    return line + "\r\n";
}

// One SSE event of lines, with the place after them as its id (a reconnecting page resumes there).
std::string eventoSse(const LiveLog::Lines& lines) {
    // A raw newline would end an SSE field, so each line is split into several data: fields:
    // "a\nb" gives "data: a" and "data: b". The do-while emits one empty data: field for an empty
    // line, and a trailing newline adds no extra field.
    std::string out = "id: " + std::to_string(lines.next) + "\n";
    for (const auto& line : lines.lines) {
        std::size_t start = 0;
        do {
            const std::size_t end = std::min(line.find('\n', start), line.size());
            out += "data: " + line.substr(start, end - start) + "\n";
            start = end + 1;
        } while (start < line.size());
    }
    // The blank line ends the event.
    return out + "\n";
}

// Any method other than GET and HEAD counts as a change and so needs the CSRF token.
bool mudaAlgo(const WebRequest& request) {
    return request.method != "GET" && request.method != "HEAD";
}

} // namespace

// Sessions and the sign-in slowdown share one clock; files may be null, in which case every page
// answers 404.
ConsoleApi::ConsoleApi(VelmarOperations& operations, ConsoleHost& host, WebFileDispatcher* files, Clock clock)
    : operations_(operations), host_(host), files_(files), sessions_(clock), slowdown_(clock) {}

// Splits the header at ';', trims each pair and returns the value of the first pair named kCookie,
// or empty when there is none. With "a=1; <kCookie>=xyz" it returns "xyz". The min keeps
// remove_prefix within range on the last pair, which has no ';'.
std::string ConsoleApi::sessionCookie(const std::string& cookieHeader) {
    std::string_view rest = cookieHeader;
    while (!rest.empty()) {
        const std::size_t semi = std::min(rest.find(';'), rest.size());
        const std::string_view pair = text::trim(rest.substr(0, semi));
        rest.remove_prefix(std::min(semi + 1, rest.size()));
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == kCookie)
            return std::string(pair.substr(eq + 1));
    }
    return {};
}

// The address allow-list is checked first; then, while no password is set, only a local client
// passes. nullopt means the request may go on.
std::optional<WebReply> ConsoleApi::refusal(const WebRequest& request) {
    if (!host_.clientAllowed(request.clientAddress))
        return erro(403, "Acesso negado");
    if (!host_.hasPassword() && !clienteLocal(request.clientAddress))
        return erro(403, "Sem senha de configuração o console atende apenas esta máquina (127.0.0.1, ::1)");
    return std::nullopt;
}

// Refusal comes before routing, so pages and API calls face the same checks.
WebReply ConsoleApi::handle(const WebRequest& request) {
    if (auto refused = refusal(request))
        return std::move(*refused);
    if (request.path.starts_with(kApi))
        return api(request, request.path.substr(kApi.size()));
    return page(request);
}

WebReply ConsoleApi::page(const WebRequest& request) {
    if (request.path == kPrefix) {
        WebReply reply;
        reply.status = 302;
        reply.location = "/console/";
        return reply;
    }
    // The rewrite to index.html acts on a copy; the original request still decides the method
    // check below.
    WebRequest file = request;
    if (request.path == "/console/") {
        file.path = "/console/index.html";
        file.rawPath = "/console/index.html";
    }
    std::optional<WebReply> reply;
    // Only GET and HEAD are served from files; any other method, or a missing dispatcher, ends in
    // 404.
    if (files_ && (request.method == "GET" || request.method == "HEAD"))
        reply = files_->serve(file);
    if (!reply) {
        WebReply missing = erro(404, "Arquivo nao encontrado");
        return missing;
    }
    securityHeaders(*reply);
    // The pages change with the program: the browser asks again each time (a 304 costs little).
    std::erase_if(reply->headers, [](const auto& h) { return h.first == "Cache-Control"; });
    // This replaces the no-store that securityHeaders added.
    reply->headers.emplace_back("Cache-Control", "no-cache");
    if (reply->contentType.starts_with("text/html") || reply->contentType.starts_with("text/css") ||
        reply->contentType.starts_with("text/javascript"))
        reply->contentType += "; charset=utf-8";
    return std::move(*reply);
}

WebReply ConsoleApi::login(const WebRequest& request) {
    // The slowdown is checked before the body is read, so a throttled address gets 429 with
    // Retry-After and its password is never checked.
    if (const std::optional<int> wait = slowdown_.waitSeconds(request.clientAddress)) {
        WebReply reply = erro(429, "Muitas tentativas: aguarde " + std::to_string(*wait) + " s");
        reply.headers.emplace_back("Retry-After", std::to_string(*wait));
        return reply;
    }
    // A body nested too deeply is not parsed at all, so the password reads as empty.
    const json body = jsonNestingWithin(request.body) ? json::parse(request.body, nullptr, false) : json();
    const std::string senha = campo(body, "senha");
    // Without a password only this machine reaches here (refusal), and it signs in as it is.
    const bool ok = host_.hasPassword() ? host_.checkPassword(senha) : true;
    if (!ok) {
        // failed returns the count of consecutive failures for the address; once that count
        // reaches kFailuresBeforeDelay, the log line says that further attempts will wait.
        const int count = slowdown_.failed(request.clientAddress);
        escreveLog("Console: senha recusada de " + request.clientAddress +
                   (count >= AddressSlowdown::kFailuresBeforeDelay
                        ? " (" + std::to_string(count) + " falhas seguidas: novas tentativas aguardam)"
                        : ""));
        return erro(401, "Senha incorreta");
    }
    // A success clears the address's failure count.
    slowdown_.succeeded(request.clientAddress);
    const ConsoleSessions::Session session = sessions_.open();
    escreveLog("Console: sessão aberta de " + request.clientAddress);
    // The CSRF token goes in the body for page script to send back, while the session id travels
    // only in the HttpOnly cookie, which is marked Secure only over HTTPS.
    WebReply reply = jsonReply(200, json{{"csrf", session.csrf}});
    reply.headers.emplace_back("Set-Cookie", std::string(kCookie) + "=" + session.id +
                                                 "; Path=/console; HttpOnly; SameSite=Strict" +
                                                 (request.https ? "; Secure" : ""));
    return reply;
}

WebReply ConsoleApi::api(const WebRequest& request, const std::string& route) {
    // estado and login are the only routes open without a session; estado also hands back the CSRF
    // token of a live session so a reloaded page can carry on.
    if (route == "estado" && request.method == "GET") {
        const std::optional<ConsoleSessions::Session> session = sessions_.use(sessionCookie(request.cookie));
        json body{{"senhaDefinida", host_.hasPassword()},
                  {"local", clienteLocal(request.clientAddress)},
                  {"autenticado", session.has_value()}};
        if (session)
            body["csrf"] = session->csrf;
        return jsonReply(200, body);
    }
    if (route == "login" && request.method == "POST")
        return login(request);

    const std::string id = sessionCookie(request.cookie);
    const std::optional<ConsoleSessions::Session> session = sessions_.use(id);
    if (!session)
        return erro(401, "Sessão expirada ou inexistente: entre novamente");
    // Every changing request must echo the session's CSRF token; sameToken does the comparison.
    if (mudaAlgo(request) && !ConsoleSessions::sameToken(request.csrfToken, session->csrf))
        return erro(403, "Token CSRF ausente ou inválido");

    if (request.method == "GET") {
        if (route == "log")
            return liveFeed(request, id);
        if (route == "dispositivos") {
            json list = json::array();
            for (const auto& d : host_.devices())
                list.push_back({{"ns", d.ns}, {"tipo", d.kind}});
            return jsonReply(200, json{{"central", host_.centralState()}, {"dispositivos", list}});
        }
        if (route == "eventos")
            return events(request, false);
        if (route == "eventos.csv")
            return events(request, true);
        if (route == "offline") {
            const FormFields q = FormFields::parse(request.query);
            json list = json::array();
            // Paged by the last user and reader already shown, at most 100 entries at a time; the
            // controller serial goes out as "numeroSerie".
            for (const auto& e : host_.offlineEntries(q.text("depoisUsuario"), q.text("depoisLeitor"), 100))
                list.push_back({{"usuarioID", e.usuarioID},
                                {"nsLeitor", e.nsLeitor},
                                {"numeroSerie", e.nsPLC},
                                {"nRele", e.nRele},
                                {"releTempo", e.releTempo},
                                {"texto", e.texto},
                                {"textoTempo", e.textoTempo}});
            return jsonReply(200, json{{"entradas", list}});
        }
        if (route == "digitais") {
            const FormFields q = FormFields::parse(request.query);
            json list = json::array();
            for (const auto& f : host_.fingers(q.text("usuarioID"), kMaxPagina))
                list.push_back({{"usuarioID", f.usuarioID}, {"idxDedo", f.idxDedo}});
            return jsonReply(200, json{{"digitais", list}});
        }
        // Reads a setting through the buscaIni operation, with secao and identificador from the
        // query.
        if (route == "config") {
            const FormFields q = FormFields::parse(request.query);
            const Operation* op = findOperation("buscaIni");
            std::vector<ArgValue> args(2);
            parseArgument(ArgKind::Text, q.text("secao"), args[0]);
            parseArgument(ArgKind::Text, q.text("identificador"), args[1]);
            return jsonReply(200, json{{"valor", op->call(operations_, args)}});
        }
        return erro(404, "Chamada desconhecida");
    }
    // HEAD also ends here, since only GET was routed above.
    if (request.method != "POST")
        return erro(405, "Metodo nao permitido");

    if (route == "logout") {
        sessions_.close(id);
        escreveLog("Console: sessão encerrada de " + request.clientAddress);
        WebReply reply = jsonReply(200, json{{"resultado", "OK"}});
        // Max-Age=0 makes the browser drop the cookie, and the attributes match the ones it was
        // set with.
        reply.headers.emplace_back(
            "Set-Cookie", std::string(kCookie) + "=; Path=/console; Max-Age=0; HttpOnly; SameSite=Strict" +
                              (request.https ? "; Secure" : ""));
        return reply;
    }
    const json body = jsonNestingWithin(request.body) ? json::parse(request.body, nullptr, false) : json();
    // Every POST route below needs a JSON object body; anything else, including a body nested too
    // deeply, answers 400.
    if (!body.is_object())
        return erro(400, "Corpo JSON invalido");
    if (route == "comando")
        return callOperation(request, "comando", body);
    if (route == "textoPadrao")
        return callOperation(request, "textoPadrao", body);
    if (route == "offline")
        return callOperation(request, "listaOffline", body);
    // Removing an offline entry goes straight to the host rather than through an operation, so it
    // writes its own audit entry when an audit trail is set.
    if (route == "offline/excluir") {
        const std::string usuario = campo(body, "usuarioID"), leitor = campo(body, "nsLeitor");
        const bool removed = host_.removeOffline(usuario, leitor);
        const std::string word = removed ? resultado::kOk : "NAO ENCONTRADO";
        if (audit_) {
            AuditEntry entry = AuditEntry::doPedido(request.clientAddress, "-", "console");
            entry.operacao = "excluiOffline";
            entry.argumentos = {{"usuarioID", usuario}, {"nsLeitor", leitor}};
            entry.resultado = word;
            audit_->registra(entry);
        }
        return jsonReply(200, json{{"resultado", word}});
    }
    if (route == "digitais/cadastrar")
        return callOperation(request, "cadastraDigital", body);
    if (route == "digitais/excluir")
        return callOperation(request, "excluiDigital", body);
    if (route == "config")
        return callOperation(request, "atualizaIni", body);
    return erro(404, "Chamada desconhecida");
}

// Each argument is read from the body field named by the operation's formField and parsed by its
// kind. The first argument that fails answers VALOR INTEIRO INVALIDO, still with status 200, and
// nothing is called. Otherwise the call goes through chamaAuditado with a context built from the
// client address.
WebReply ConsoleApi::callOperation(const WebRequest& request, const char* name, const json& body) {
    const Operation* op = findOperation(name);
    std::vector<ArgValue> args(op->args.size());
    for (std::size_t i = 0; i < args.size(); ++i)
        if (!parseArgument(op->args[i].kind, campo(body, op->args[i].formField), args[i]))
            return jsonReply(200, json{{"resultado", resultado::kValorInteiroInvalido}});
    const AuditEntry contexto = AuditEntry::doPedido(request.clientAddress, "-", "console");
    return jsonReply(200, json{{"resultado", chamaAuditado(*op, operations_, args, audit_, contexto)}});
}

// Names the operation behind the three POST routes, which busy can then answer for; every other
// request gives nullptr.
const Operation* ConsoleApi::waitingOperation(const WebRequest& request) const {
    if (request.method != "POST" || !request.path.starts_with(kApi))
        return nullptr;
    const std::string_view route = std::string_view(request.path).substr(kApi.size());
    const char* name = route == "digitais/cadastrar" ? "cadastraDigital"
                       : route == "digitais/excluir" ? "excluiDigital"
                       : route == "config"           ? "atualizaIni"
                                                     : nullptr;
    return name ? findOperation(name) : nullptr;
}

// Applies the same address and session checks as a normal call but runs nothing, answering the
// operation's busyWord, or ERRO DESCONHECIDO when it has none.
WebReply ConsoleApi::busy(const WebRequest& request, const Operation& op) {
    if (auto refused = refusal(request))
        return std::move(*refused);
    if (!sessions_.alive(sessionCookie(request.cookie)))
        return erro(401, "Sessão expirada ou inexistente: entre novamente");
    return jsonReply(200, json{{"resultado", op.busyWord ? op.busyWord : resultado::kErroDesconhecido}});
}

WebReply ConsoleApi::events(const WebRequest& request, bool csv) {
    const FormFields q = FormFields::parse(request.query);
    const Operation* op = findOperation("obtemLog");
    std::vector<ArgValue> args(op->args.size());
    // obtemLog takes serial number, start date and end date in that order, and the dates are
    // converted by dataObtemLog.
    parseArgument(ArgKind::Text, q.text("numeroSerie"), args[0]);
    parseArgument(ArgKind::Text, dataObtemLog(q.text("de")), args[1]);
    parseArgument(ArgKind::Text, dataObtemLog(q.text("ate")), args[2]);
    const std::string ns = q.text("numeroSerie");
    const std::string busca = emMinusculas(q.text("busca"));
    std::shared_ptr<PieceSource> source = op->pieces(operations_, args);

    // The first piece tells a refusal (a bad date, too many queries) from records.
    std::string first;
    bool more = source->next(first);
    std::optional<json> records = registrosDe(first, true);
    if (!records)
        return jsonReply(200, json{{"resultado", std::string(text::trim(first))}});

    // The CSV carries a header, then the first piece's matching records; mais then pulls one
    // further piece per call and appends its matching lines. The lambda holds the source through a
    // shared_ptr, so the query outlives this call, and it returns whether more pieces follow.
    if (csv) {
        WebReply reply;
        reply.contentType = "text/csv; charset=utf-8";
        securityHeaders(reply);
        reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"eventos.csv\"");
        std::string head;
        for (const char* column : kColunasCsv)
            head += std::string(head.empty() ? "" : ",") + column;
        reply.body = head + "\r\n";
        for (const auto& record : *records)
            if (passa(record, ns, busca))
                reply.body += linhaCsv(record);
        if (more)
            reply.mais = [source, ns, busca](std::string& out) {
                std::string piece;
                const bool next = source->next(piece);
                if (const std::optional<json> page = registrosDe(piece, false))
                    for (const auto& record : *page)
                        if (passa(record, ns, busca))
                            out += linhaCsv(record);
                return next;
            };
        return reply;
    }

    // A page: skip inicio matching records, take limite, and look one further to tell whether more
    // follow. The source goes (and the query ends) as soon as the page is full.
    std::size_t inicio = 0, limite = 100;
    int number = 0;
    // Only positive whole numbers count, and limite is capped at kMaxPagina. With inicio=200 and
    // limite=100, the first 200 matching records are skipped, the next 100 are taken, and a 101st
    // sets further.
    if (q.strictInt("inicio", number) && number > 0)
        inicio = static_cast<std::size_t>(number);
    if (q.strictInt("limite", number) && number > 0)
        limite = std::min<std::size_t>(static_cast<std::size_t>(number), kMaxPagina);
    json page = json::array();
    std::size_t seen = 0;
    bool further = false;
    for (;;) {
        for (auto& record : *records) {
            if (!passa(record, ns, busca))
                continue;
            // seen counts matching records across all pieces, so inicio skips through piece
            // boundaries.
            if (seen++ < inicio)
                continue;
            if (page.size() == limite) {
                further = true;
                break;
            }
            // Moving is fine because each piece's records are not used after this loop.
            page.push_back(std::move(record));
        }
        if (further || !more)
            break;
        std::string piece;
        more = source->next(piece);
        // A later piece that does not parse ends the page with what it already holds.
        records = registrosDe(piece, false);
        if (!records)
            break;
    }
    return jsonReply(200,
                     json{{"resultado", "OK"}, {"inicio", inicio}, {"registros", page}, {"mais", further}});
}

WebReply ConsoleApi::liveFeed(const WebRequest& request, const std::string& sessionId) {
    WebReply reply;
    reply.contentType = "text/event-stream; charset=utf-8";
    securityHeaders(reply);
    // Asks a buffering proxy in front to pass events on at once.
    reply.headers.emplace_back("X-Accel-Buffering", "no");
    // The browser reconnects by itself after two seconds, and says where it was.
    reply.body = "retry: 2000\n\n";
    // Only a positive Last-Event-ID resumes; an absent, non-numeric or zero value starts at 0.
    std::uint64_t start = 0;
    if (!request.lastEventId.empty()) {
        int n = 0;
        if (text::parseWholeNumber(request.lastEventId, n) && n > 0)
            start = static_cast<std::uint64_t>(n);
    }
    // The place is shared by every wait of this feed, so each wait starts after the lines sent
    // before it; the lambdas capture this, so the ConsoleApi must outlive the feed.
    auto place = std::make_shared<std::atomic<std::uint64_t>>(start);
    reply.aguardaMais = [this, place, sessionId](WebReply::PecaPronta ready) {
        live_.waitAfter(place->load(), [this, place, sessionId, ready](LiveLog::Lines lines) {
            // A session that ended (sign-out, expiry) ends its feed with the next line.
            if (!sessions_.alive(sessionId)) {
                // Passing false with the closing event ends the stream.
                ready("event: fim\ndata: sessao encerrada\n\n", false);
                return;
            }
            // The place moves past the lines before they are handed on, so the next wait starts
            // after them.
            place->store(lines.next);
            ready(eventoSse(lines), true);
        });
    };
    // A line starting with ':' is an SSE comment, which the browser ignores.
    reply.pecaOciosa = ": ativo\n\n";
    return reply;
}

} // namespace velmar
