// The web module: the action table of the HTTP service.
#include "TWebModule1.h"

#include "ApiKeyGuard.h"
#include "ClientAddress.h"
#include "DataSnapServer.h"
#include "FormFields.h"
#include "WebFileDispatcher.h"
#include "base/AuditTrail.h"
#include "base/MetricsRegistry.h"
#include "base/OperationTable.h"
#include "base/OperatorLog.h"
#include "base/PieceSource.h"
#include "base/ResultWords.h"
#include "base/TextEncoding.h"
#include "base/TextRules.h"
#include "base/VelmarOperations.h"

#include <cstring>
#include <exception>

namespace velmar {

namespace {

WebReply falhaInterna(const WebRequest& request, std::string_view detalhe) {
    escreveLog("Erro ao atender " + request.path + ": " + std::string(detalhe));
    WebReply failed;
    failed.status = 500;
    failed.body = kErroInterno;
    return failed;
}

WebReply redirectHome() {
    WebReply reply;
    reply.status = 302;
    reply.location = "/";
    reply.body = "<html><body><a href=\"/\">/</a></body></html>";
    return reply;
}

// The answer to a call the key check stops, in the form of the way it came in; nullopt when it goes on.
std::optional<WebReply> recusaDaChave(const ApiKeyGuard::Decision& decision, bool datasnap) {
    using Outcome = ApiKeyGuard::Outcome;
    if (decision.outcome == Outcome::Open || decision.outcome == Outcome::Accepted)
        return std::nullopt;
    const bool lenta = decision.outcome == Outcome::SlowedDown;
    const int status = lenta ? 429 : 401;
    WebReply reply =
        datasnap ? DataSnapServer::erro(status, "Acesso negado") : TWebModule1::resultado("Acesso negado");
    reply.status = status;
    if (lenta) {
        reply.headers.emplace_back("Retry-After", std::to_string(decision.retryAfterSeconds));
    } else {
        reply.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"VelmarSrv\"");
        // DataSnap connection components answer a Basic challenge with their user name and password.
        if (datasnap)
            reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"VelmarSrv\"");
    }
    return reply;
}

WebReply acessoNegado() {
    WebReply refused = TWebModule1::resultado("Acesso negado");
    refused.status = 403;
    return refused;
}

} // namespace

TWebModule1::TWebModule1(VelmarOperations& operacoes, ClientFilter filtro, HomePage paginaInicial)
    : operacoes_(operacoes), filtro_(std::move(filtro)), paginaInicial_(std::move(paginaInicial)) {}

WebReply TWebModule1::resultado(const std::string& texto) {
    WebReply reply;
    reply.body = text::utf8ToLatin1("{\"resultado\":\"" + texto + "\"}");
    return reply;
}

WebReply TWebModule1::resultadoEmPartes(std::unique_ptr<PieceSource> fonte) {
    // The pieces end between records, never inside a character, so each converts on its own.
    std::string primeira;
    if (!fonte->next(primeira))
        return resultado(primeira);
    WebReply reply;
    reply.body = text::utf8ToLatin1("{\"resultado\":\"" + primeira);
    reply.mais = [fonte = std::shared_ptr<PieceSource>(std::move(fonte))](std::string& out) {
        std::string pedaco;
        const bool mais = fonte->next(pedaco);
        if (!mais)
            pedaco += "\"}";
        out += text::utf8ToLatin1(pedaco);
        return mais;
    };
    return reply;
}

void TWebModule1::defineServicos(DataSnapServer* datasnap, WebFileDispatcher* arquivos) {
    datasnap_ = datasnap;
    arquivos_ = arquivos;
}

namespace {

// The operation of a /metodos/ route, or nullptr.
const Operation* rotaDe(const WebRequest& request) {
    constexpr std::string_view kRotas = "/metodos/";
    return request.path.size() > kRotas.size() &&
                   text::equalsNoCase(std::string_view(request.path).substr(0, kRotas.size()), kRotas)
               ? findOperation(std::string_view(request.path).substr(kRotas.size()))
               : nullptr;
}

} // namespace

const TWebModule1::Rotas* TWebModule1::rotasDe(const WebRequest& request) const {
    for (const Rotas& rotas : rotas_) {
        const std::string_view path = request.path;
        if (path.starts_with(rotas.prefixo) &&
            (path.size() == rotas.prefixo.size() || path[rotas.prefixo.size()] == '/'))
            return &rotas;
    }
    return nullptr;
}

const Operation* TWebModule1::operacaoQueAguarda(const WebRequest& request) const {
    if (const Rotas* rotas = rotasDe(request))
        return rotas->aguarda ? rotas->aguarda(request) : nullptr;
    const Operation* op = rotaDe(request);
    if (!op && datasnap_)
        op = DataSnapServer::operacaoChamada(request);
    return op && op->wait != Wait::None ? op : nullptr;
}

WebReply TWebModule1::ocupado(const WebRequest& request, const Operation& op) const {
    if (const Rotas* rotas = rotasDe(request); rotas && rotas->ocupado)
        return rotas->ocupado(request, op);
    const std::string palavra = op.busyWord ? op.busyWord : resultado::kErroDesconhecido;
    const bool datasnap = DataSnapServer::handles(request.path);
    if (!datasnap && filtro_ && !filtro_(request.clientAddress))
        return acessoNegado();
    std::string chave;
    if (auto recusa = recusaDaGuarda(request, datasnap, chave))
        return std::move(*recusa);
    return datasnap ? DataSnapServer::resultado(palavra) : resultado(palavra);
}

std::optional<WebReply> TWebModule1::recusaDaGuarda(const WebRequest& request, bool datasnap,
                                                    std::string& chave) const {
    chave = "-";
    if (!guarda_)
        return std::nullopt;
    // The allowed-client list comes first: a refused client hears of that, never of its key. The
    // /metodos/ routes have checked it already; DataSnap checks it only for a new session, so with keys
    // on every call is checked here.
    if (datasnap && filtro_ && !filtro_(request.clientAddress)) {
        if (!guarda_->active())
            return std::nullopt;
        return DataSnapServer::erro(403, "Acesso negado");
    }
    const ApiKeyGuard::Decision decision = guarda_->decide(request, datasnap);
    chave = decision.keyName;
    return recusaDaChave(decision, datasnap);
}

WebReply TWebModule1::handle(const WebRequest& request) const {
    // "/ServerFunctionInvoker" is enabled for the local machine only; for anyone else it goes on
    // through the dispatch and ends in the redirect home.
    if (request.path.empty() || request.path == "/" ||
        (text::equalsNoCase(request.path, "/ServerFunctionInvoker") && clienteLocal(request.clientAddress))) {
        WebReply reply;
        try {
            reply.body = text::utf8ToLatin1(paginaInicial_ ? paginaInicial_(request) : std::string());
        } catch (const std::exception& e) {
            return falhaInterna(request, e.what());
        }
        return reply;
    }
    if (metricas_ && request.path == "/metrics") {
        if (filtro_ && !filtro_(request.clientAddress))
            return acessoNegado();
        std::string chave;
        if (auto recusa = recusaDaGuarda(request, false, chave))
            return std::move(*recusa);
        WebReply reply;
        reply.contentType = MetricsRegistry::kContentType;
        try {
            reply.body = metricas_();
        } catch (const std::exception& e) {
            return falhaInterna(request, e.what());
        }
        return reply;
    }
    if (const Operation* op = rotaDe(request)) {
        if (filtro_ && !filtro_(request.clientAddress))
            return acessoNegado();
        std::string chave;
        if (auto recusa = recusaDaGuarda(request, false, chave))
            return std::move(*recusa);
        // The body is a form whatever the content type says; the query string is never read.
        const FormFields fields = FormFields::parse(request.body);
        std::vector<ArgValue> args(op->args.size());
        for (std::size_t i = 0; i < args.size(); ++i)
            if (!parseArgument(op->args[i].kind, fields.text(op->args[i].formField), args[i]))
                return resultado(resultado::kValorInteiroInvalido);
        try {
            // A read, never in the audit trail: its answer may be long and goes a piece at a time.
            if (op->pieces)
                return resultadoEmPartes(op->pieces(operacoes_, args));
            return resultado(chamaAuditado(*op, operacoes_, args, auditoria_,
                                           AuditEntry::doPedido(request.clientAddress, chave, "REST")));
        } catch (const std::exception& e) {
            return falhaInterna(request, e.what());
        } catch (...) {
            return falhaInterna(request, "erro desconhecido");
        }
    }
    if (const Rotas* rotas = rotasDe(request)) {
        try {
            return rotas->atende(request);
        } catch (const std::exception& e) {
            return falhaInterna(request, e.what());
        }
    }
    if (datasnap_ && DataSnapServer::handles(request.path)) {
        std::string chave;
        if (auto recusa = recusaDaGuarda(request, true, chave))
            return std::move(*recusa);
        return datasnap_->handle(request, chave);
    }
    if (arquivos_)
        if (auto file = arquivos_->serve(request))
            return std::move(*file);
    return redirectHome();
}

} // namespace velmar
