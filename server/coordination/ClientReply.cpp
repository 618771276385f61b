// Reading of processing-page replies.
#include "ClientReply.h"

#include "JsonText.h"
#include "base/JsonDepth.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <utility>
#include <vector>

namespace velmar {

namespace {

bool ehBranco(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int leNumero(const nlohmann::ordered_json& valor, const std::string& chave) {
    if (!valor.is_number())
        throw InvalidReply("campo \"" + chave + "\" nao numerico: " + valor.dump());
    std::optional<int> inteiro = jsonParaInteiro(valor);
    if (!inteiro)
        throw InvalidReply("campo \"" + chave + "\" fora da faixa: " + valor.dump());
    return *inteiro;
}

using Par = std::pair<std::string, nlohmann::ordered_json>;

// The pairs of one object exactly as written, repeated keys included, in order: a JSON object type
// would merge repeated keys, and which "numeroSerie" came before "ERRO" matters.
std::vector<Par> paresEmOrdem(std::string_view objetoTexto) {
    std::vector<Par> pares;
    std::string chave;
    using Evento = nlohmann::ordered_json::parse_event_t;
    auto anota = [&](int profundidade, Evento evento, nlohmann::ordered_json& valor) {
        if (profundidade == 1) {
            if (evento == Evento::key)
                chave = valor.get<std::string>();
            else if (evento == Evento::value || evento == Evento::object_end || evento == Evento::array_end)
                pares.emplace_back(chave, std::move(valor)); // the parsed object itself is not used
        }
        return true;
    };
    const auto objeto = nlohmann::ordered_json::parse(objetoTexto.begin(), objetoTexto.end(), anota);
    (void)objeto;
    return pares;
}

// Takes the pairs of one object into the reply; false when "ERRO" ended the reading.
bool tomaPares(const std::vector<Par>& pares, ClientReply& r) {
    for (const auto& [chave, valor] : pares) {
        if (chave == "metodo")
            r.metodo = jsonAsText(valor);
        else if (chave == "numeroSerie")
            r.numeroSerie = jsonAsText(valor);
        else if (chave == "nRele")
            r.nRele = leNumero(valor, chave);
        else if (chave == "releTempo")
            r.releTempo = leNumero(valor, chave);
        else if (chave == "texto")
            r.texto = jsonAsText(valor);
        else if (chave == "txttempo")
            r.txttempo = leNumero(valor, chave);
        else if (chave == "ERRO") {
            r.erro = jsonAsText(valor);
            return false;
        }
    }
    return true;
}

} // namespace

ClientReply parseClientReply(std::string_view body) {
    if (!jsonNestingWithin(body))
        throw InvalidReply("resposta aninhada alem de " + std::to_string(kMaxJsonDepth) + " niveis");
    ClientReply r;
    const std::string corpo(body);
    std::istringstream in(corpo);
    std::size_t pos = 0;
    for (;;) {
        while (pos < corpo.size() && ehBranco(corpo[pos]))
            ++pos;
        if (pos >= corpo.size())
            break;
        // Only an object can end exactly at its last character: a top-level number would take the
        // character after it along, so anything else fails here instead of eating what follows.
        if (corpo[pos] != '{')
            throw InvalidReply(corpo);
        nlohmann::ordered_json objeto;
        in.clear();
        in.seekg(static_cast<std::streamoff>(pos));
        try {
            in >> objeto;
        } catch (const nlohmann::json::exception&) {
            throw InvalidReply(corpo);
        }
        in.clear();
        const std::streamoff fim = in.tellg();
        if (fim < 0 || static_cast<std::size_t>(fim) <= pos || !objeto.is_object())
            throw InvalidReply(corpo);
        std::vector<Par> pares;
        try {
            pares = paresEmOrdem(std::string_view(corpo).substr(pos, static_cast<std::size_t>(fim) - pos));
        } catch (const nlohmann::json::exception&) {
            throw InvalidReply(corpo);
        }
        pos = static_cast<std::size_t>(fim);
        if (!tomaPares(pares, r))
            break;
    }
    return r;
}

} // namespace velmar
