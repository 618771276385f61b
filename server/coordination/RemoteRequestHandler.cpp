// Central-server requests: reading, number checks and dispatch.
#include "RemoteRequestHandler.h"

#include "JsonText.h"
#include "base/JsonDepth.h"
#include "base/ResultWords.h"
#include "base/TextEncoding.h"
#include "config/TConfigIni.h"

#include <optional>
#include <string>

namespace velmar {

namespace {

using namespace resultado;
constexpr std::string_view kTeste = "#TESTE";

struct RemoteRequest {
    std::string metodo;
    std::string numeroSerie;
    std::string nsLeitor;
    std::string nRele = "0";
    std::string releTempo = "0";
    std::string dIni;
    std::string dFim;
    std::string texto;
    std::string txttempo = "0";
    std::string usuarioID;
    std::optional<std::string> idxDedo;
    std::string templateFinger;
    std::string secaoIni;
    std::string identificadorIni;
    std::string valorIni;
    std::string linkProcessamento;
};

RemoteRequest leRequisicao(const nlohmann::ordered_json& valor) {
    RemoteRequest r;
    // A command without its own text shows the request itself.
    r.texto = valor.dump();
    for (const auto& [chave, v] : valor.items()) {
        const std::string texto = jsonAsText(v);
        if (chave == "metodo")
            r.metodo = texto;
        else if (chave == "numeroSerie")
            r.numeroSerie = texto;
        else if (chave == "nsLeitor")
            r.nsLeitor = texto;
        else if (chave == "nRele")
            r.nRele = texto;
        else if (chave == "releTempo")
            r.releTempo = texto;
        else if (chave == "dIni")
            r.dIni = texto;
        else if (chave == "dFim")
            r.dFim = texto;
        else if (chave == "texto")
            r.texto = texto;
        else if (chave == "txttempo")
            r.txttempo = texto;
        else if (chave == "usuarioID")
            r.usuarioID = texto;
        else if (chave == "idxDedo")
            r.idxDedo = texto;
        else if (chave == "templateFinger")
            r.templateFinger = texto;
        else if (chave == "secaoIni")
            r.secaoIni = texto;
        else if (chave == "identificadorIni")
            r.identificadorIni = texto;
        else if (chave == "valorIni")
            r.valorIni = texto;
        else if (chave == "linkProcessamento")
            r.linkProcessamento = texto;
    }
    return r;
}

nlohmann::ordered_json atende(const nlohmann::ordered_json& valor, RemoteOperations& ops) {
    if (valor.is_string()) {
        const auto& s = valor.get_ref<const std::string&>();
        if (s.starts_with(kTeste))
            return ops.existeDispositivo(s.substr(kTeste.size())) ? kOk : "false";
    }
    if (!valor.is_object())
        return kErroDesconhecido;

    const RemoteRequest r = leRequisicao(valor);
    int idxDedo = 0;
    if (r.idxDedo && !leInteiro(*r.idxDedo, idxDedo))
        return kErroDesconhecido;
    int nRele = 0, releTempo = 0, txttempo = 0;
    if (!leInteiro(r.nRele, nRele))
        return kReleInvalido;
    if (!leInteiro(r.releTempo, releTempo))
        return kTempoInvalido;
    if (!leInteiro(r.txttempo, txttempo))
        return kTempoInvalido;

    const std::string& m = r.metodo;
    if (m == "log") {
        if (r.dIni.empty() || r.dFim.empty())
            return kDataInvalida;
        const std::string log = ops.pegaLog(r.numeroSerie, r.dIni, r.dFim);
        if (log == kDataInvalida)
            return kDataInvalida;
        return nlohmann::ordered_json::parse(log);
    }
    if (m == "comando" || m == "textoPadrao") {
        ops.executaResposta(nRele, r.numeroSerie, "manual", m, releTempo, txttempo, r.texto, 0, "");
        return kOk;
    }
    if (m == "vinculaFinger")
        return "";
    if (m == "cadastraDigital")
        return ops.cadastraDigital(r.nsLeitor, r.numeroSerie, r.usuarioID, idxDedo);
    if (m == "cadastraTemplateDigital")
        return ops.cadastraTemplateDigital(text::utf8ToAnsi(r.templateFinger));
    if (m == "lstOffLine")
        return ops.atualizaLstOffline(r.numeroSerie, r.nsLeitor, r.usuarioID, nRele, releTempo, r.texto,
                                      txttempo);
    if (m == "excluiDigital")
        return ops.excluiDigital(r.usuarioID, idxDedo);
    if (m == "excluiDigitais")
        return ops.excluiTodasDigitais(r.usuarioID);
    if (m == "buscaIni")
        return ops.buscaIni(r.secaoIni, r.identificadorIni);
    if (m == "atualizaIni")
        return ops.atualizaIni(r.secaoIni, r.identificadorIni, r.valorIni);
    if (m == "AtualizaLinkProcessamento")
        return ops.atualizaLinkProcessamento(r.linkProcessamento);
    return kMetodoDesconhecido;
}

} // namespace

nlohmann::ordered_json handleRemoteRequest(const nlohmann::ordered_json& valor, RemoteOperations& ops) {
    // Reading a request writes parts of it back as text, a walk as deep as the value.
    if (!jsonValueDepthWithin(valor, kMaxJsonDepth))
        return kErroDesconhecido;
    try {
        return atende(valor, ops);
    } catch (...) {
        return kErroDesconhecido;
    }
}

} // namespace velmar
