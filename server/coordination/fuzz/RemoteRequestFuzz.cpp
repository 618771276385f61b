// Feeds arbitrary central-server requests to the request handler, with the operations behind it as
// doubles: it must always answer a JSON string, or an array for a log query.
#include "coordination/RemoteRequestHandler.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Operations double whose answers depend only on their arguments, so a fuzz input replays the same
// path each time. The only serial number it knows is "1234".
struct Operacoes : velmar::RemoteOperations {
    bool existeDispositivo(const std::string& ns) override { return ns == "1234"; }
    std::string pegaLog(const std::string&, const std::string& a, const std::string&) override {
        // An 8-character start date gives a JSON array, anything else the date error text, so the
        // handler sees both kinds of answer.
        return a.size() == 8 ? R"([{"ID":1,"texto":"x"}])" : "DATA INVALIDA";
    }
    void executaResposta(int, const std::string&, const std::string&, const std::string&, int, int,
                         const std::string&, int, const std::string&) override {}
    std::string atualizaLstOffline(const std::string&, const std::string&, const std::string& u, int, int,
                                   const std::string&, int) override {
        // An empty user id gives an error text, any other "OK".
        return u.empty() ? "USUARIOID INVALIDO" : "OK";
    }
    std::string cadastraDigital(const std::string&, const std::string&, const std::string&, int) override {
        return "OK";
    }
    std::string cadastraTemplateDigital(const std::string&) override { return "OK"; }
    std::string excluiDigital(const std::string&, int) override { return "OK"; }
    std::string excluiTodasDigitais(const std::string&) override { return "OK"; }
    // These two echo fuzzed text back into the answer.
    std::string buscaIni(const std::string& s, const std::string&) override { return s; }
    std::string atualizaIni(const std::string&, const std::string&, const std::string&) override {
        return "OK";
    }
    std::string atualizaLinkProcessamento(const std::string& l) override { return l; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string texto(reinterpret_cast<const char*>(data), size);
    // Passing false for allow_exceptions makes invalid JSON come back as a discarded value instead
    // of throwing.
    nlohmann::ordered_json valor = nlohmann::ordered_json::parse(texto, nullptr, false);
    if (valor.is_discarded())
        valor = texto; // a plain text, as a string value (the presence test)
    Operacoes ops;
    const nlohmann::ordered_json resposta = velmar::handleRemoteRequest(valor, ops);
    if (!resposta.is_string() && !resposta.is_array())
        __builtin_trap();
    (void)resposta.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return 0;
}
