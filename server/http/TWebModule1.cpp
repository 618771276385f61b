// The web module: the action table of the HTTP service.
#include "TWebModule1.h"

#include "FormFields.h"
#include "base/ResultWords.h"
#include "base/TextEncoding.h"
#include "base/TextRules.h"
#include "base/VelmarOperations.h"

#include <cstring>
#include <exception>

namespace velmar {

namespace {

// A strict field that does not convert answers at once with this fixed word; nothing is called.
struct InvalidInteger {};

int strict(const FormFields& f, const char* name) {
    int value = 0;
    if (!f.strictInt(name, value))
        throw InvalidInteger{};
    return value;
}

WebReply redirectHome() {
    WebReply reply;
    reply.status = 302;
    reply.location = "/";
    reply.body = "<html><body><a href=\"/\">/</a></body></html>";
    return reply;
}

} // namespace

TWebModule1::TWebModule1(VelmarOperations& operacoes, ClientFilter filtro, HomePage paginaInicial)
    : operacoes_(operacoes), filtro_(std::move(filtro)), paginaInicial_(std::move(paginaInicial)) {}

const std::vector<TWebModule1::Route>& TWebModule1::rotas() {
    static const std::vector<Route> table = {
        {"/metodos/comando", &TWebModule1::comando},
        {"/metodos/textoPadrao", &TWebModule1::textoPadrao},
        {"/metodos/obtemLog", &TWebModule1::obtemLog},
        {"/metodos/listaOffline", &TWebModule1::listaOffline},
        {"/metodos/cadastraDigital", &TWebModule1::cadastraDigital},
        {"/metodos/excluiDigital", &TWebModule1::excluiDigital},
        {"/metodos/excluiTodasDigitais", &TWebModule1::excluiTodasDigitais},
        {"/metodos/cadastraTemplateDigital", &TWebModule1::cadastraTemplateDigital},
        {"/metodos/buscaIni", &TWebModule1::buscaIni},
        {"/metodos/atualizaIni", &TWebModule1::atualizaIni},
        {"/metodos/configuraLinkProcessamento", &TWebModule1::configuraLinkProcessamento},
    };
    return table;
}

WebReply TWebModule1::resultado(const std::string& texto) {
    WebReply reply;
    reply.body = text::utf8ToLatin1("{\"resultado\":\"" + texto + "\"}");
    return reply;
}

WebReply TWebModule1::handle(const WebRequest& request) const {
    if (request.path.empty() || request.path == "/") {
        WebReply reply;
        reply.body = text::utf8ToLatin1(paginaInicial_ ? paginaInicial_(request) : std::string());
        return reply;
    }
    for (const auto& route : rotas()) {
        if (!text::equalsNoCase(route.path, request.path))
            continue;
        if (filtro_ && !filtro_(request.clientAddress)) {
            WebReply refused = resultado("Acesso negado");
            refused.status = 403;
            return refused;
        }
        // The body is a form whatever the content type says; the query string is never read.
        const FormFields fields = FormFields::parse(request.body);
        try {
            return resultado((this->*route.action)(fields));
        } catch (const InvalidInteger&) {
            return resultado(resultado::kValorInteiroInvalido);
        } catch (const std::exception& e) {
            WebReply failed;
            failed.status = 500;
            failed.body = text::utf8ToLatin1(e.what());
            return failed;
        } catch (...) {
            WebReply failed;
            failed.status = 500;
            failed.body = "Erro desconhecido";
            return failed;
        }
    }
    return redirectHome();
}

std::string TWebModule1::comando(const FormFields& f) const {
    return operacoes_.comando(f.text("numeroSerie"), f.lenientInt("nRele"), f.lenientInt("releTempo"),
                              f.text("texto"), f.lenientInt("textoTempo"));
}

std::string TWebModule1::textoPadrao(const FormFields& f) const {
    return operacoes_.msgPadrao(f.text("numeroSerie"), f.text("texto"));
}

std::string TWebModule1::obtemLog(const FormFields& f) const {
    return operacoes_.pegaLog(f.text("numeroSerie"), f.text("dataIni"), f.text("dataFim"));
}

std::string TWebModule1::listaOffline(const FormFields& f) const {
    return operacoes_.atualizaLstOffline(f.text("numeroSerie"), f.text("nsLeitor"), f.text("usuarioID"),
                                         f.lenientInt("nRele"), f.lenientInt("releTempo"), f.text("texto"),
                                         f.lenientInt("textoTempo"));
}

std::string TWebModule1::cadastraDigital(const FormFields& f) const {
    const int idxDedo = strict(f, "idxDedo");
    return operacoes_.cadastraDigital(f.text("nsLeitor"), f.text("numeroSerie"), f.text("usuarioID"),
                                      idxDedo);
}

std::string TWebModule1::excluiDigital(const FormFields& f) const {
    const int idxDedo = strict(f, "idxDedo");
    return operacoes_.excluiDigital(f.text("usuarioID"), idxDedo);
}

std::string TWebModule1::excluiTodasDigitais(const FormFields& f) const {
    return operacoes_.excluiTodasDigitais(f.text("usuarioID"));
}

std::string TWebModule1::cadastraTemplateDigital(const FormFields& f) const {
    return operacoes_.cadastraTemplateDigital(text::utf8ToAnsi(f.text("template")));
}

std::string TWebModule1::buscaIni(const FormFields& f) const {
    return operacoes_.buscaIni(f.text("secao"), f.text("identificador"));
}

std::string TWebModule1::atualizaIni(const FormFields& f) const {
    return operacoes_.atualizaIni(f.text("secao"), f.text("identificador"), f.text("valor"));
}

std::string TWebModule1::configuraLinkProcessamento(const FormFields& f) const {
    return operacoes_.atualizaLinkProcessamento(f.text("link"));
}

} // namespace velmar
