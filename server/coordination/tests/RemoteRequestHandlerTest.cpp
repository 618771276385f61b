/*
 * Runs handleRemoteRequest against a double that records each operation call as pipe-separated
 * text. The tests cover presence tests, values that are not requests, the order in which numeric
 * fields are checked, log queries, commands routed through executaResposta as "manual", how every
 * other method's fields map onto its call and answer, 8-bit template text, failures, and the audit
 * trail. Each test reads chamadas to see whether a call was made and with which arguments.
 */
#include "coordination/RemoteRequestHandler.h"
#include "testing/RecordingTrail.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace velmar;
using json = nlohmann::ordered_json;

namespace {

// Records every call as one text and answers what the test sets.
struct RecordedOperations : RemoteOperations {
    // One entry per call, in call order, with the arguments joined by '|'.
    std::vector<std::string> chamadas;
    // The serial numbers that existeDispositivo acknowledges.
    std::set<std::string> dispositivos;
    // pegaLog answers this text itself. The handler answers it as a JSON array when it parses as
    // one, passes "DATA INVALIDA" through as it stands, and answers "ERRO DESCONHECIDO" for "not
    // json".
    std::string respostaLog = R"([{"ID":1}])";
    // When set, every recording call throws before anything is recorded, so the handler's failure
    // answer can be checked.
    bool falha = false;

    std::string anota(std::string s) {
        if (falha)
            throw std::runtime_error("falhou");
        chamadas.push_back(s);
        // The "r:" prefix lets a test tell that the operation's own result reached the answer
        // unchanged.
        return "r:" + s;
    }
    // Not recorded, so a presence test leaves chamadas empty.
    bool existeDispositivo(const std::string& ns) override { return dispositivos.contains(ns); }
    // No central-server request calls these two directly: commands go through executaResposta.
    std::string comando(const std::string& ns, int nRele, int releTempo, const std::string& texto,
                        int textoTempo) override {
        return anota("comando|" + ns + "|" + std::to_string(nRele) + "|" + std::to_string(releTempo) + "|" +
                     texto + "|" + std::to_string(textoTempo));
    }
    std::string msgPadrao(const std::string& ns, const std::string& texto) override {
        return anota("msgPadrao|" + ns + "|" + texto);
    }
    std::string pegaLog(const std::string& ns, const std::string& a, const std::string& b) override {
        // Records the call but answers respostaLog rather than the "r:" form.
        anota("pegaLog|" + ns + "|" + a + "|" + b);
        return respostaLog;
    }
    // Returns nothing, so for commands the answer is the handler's own "OK".
    void executaResposta(int nRele, const std::string& nsPLC, const std::string& nsLeitor,
                         const std::string& metodo, int releTempo, int textoTempo, const std::string& texto,
                         int idLog, const std::string& usuarioID) override {
        anota("executaResposta|" + std::to_string(nRele) + "|" + nsPLC + "|" + nsLeitor + "|" + metodo + "|" +
              std::to_string(releTempo) + "|" + std::to_string(textoTempo) + "|" + texto + "|" +
              std::to_string(idLog) + "|" + usuarioID);
    }
    std::string atualizaLstOffline(const std::string& nsPLC, const std::string& nsLeitor,
                                   const std::string& u, int nRele, int releTempo, const std::string& texto,
                                   int textoTempo) override {
        return anota("lst|" + nsPLC + "|" + nsLeitor + "|" + u + "|" + std::to_string(nRele) + "|" +
                     std::to_string(releTempo) + "|" + texto + "|" + std::to_string(textoTempo));
    }
    std::string cadastraDigital(const std::string& l, const std::string& p, const std::string& u,
                                int i) override {
        return anota("cadastraDigital|" + l + "|" + p + "|" + u + "|" + std::to_string(i));
    }
    std::string cadastraTemplateDigital(const std::string& t) override { return anota("template|" + t); }
    std::string excluiDigital(const std::string& u, int i) override {
        return anota("excluiDigital|" + u + "|" + std::to_string(i));
    }
    std::string excluiTodasDigitais(const std::string& u) override { return anota("excluiTodas|" + u); }
    std::string buscaIni(const std::string& s, const std::string& i) override {
        return anota("buscaIni|" + s + "|" + i);
    }
    std::string atualizaIni(const std::string& s, const std::string& i, const std::string& v) override {
        return anota("atualizaIni|" + s + "|" + i + "|" + v);
    }
    std::string atualizaLinkProcessamento(const std::string& l) override { return anota("link|" + l); }
};

struct RemoteRequestTest : ::testing::Test {
    RecordedOperations ops;
    // The text is parsed as JSON first, so a plain request such as the presence test must be
    // written as a quoted JSON string.
    json trata(const std::string& texto) { return handleRemoteRequest(json::parse(texto), ops); }
};

TEST_F(RemoteRequestTest, PresenceTestAsksTheDeviceList) {
    ops.dispositivos = {"1234"};
    // "#TESTE" followed by a serial answers "OK" only for a known device. An unknown or empty
    // serial answers the text "false", not a JSON boolean.
    EXPECT_EQ(trata(R"("#TESTE1234")"), "OK");
    EXPECT_EQ(trata(R"("#TESTE99")"), "false");
    EXPECT_EQ(trata(R"("#TESTE")"), "false");
    EXPECT_TRUE(ops.chamadas.empty());
}

TEST_F(RemoteRequestTest, ValuesThatAreNotRequestsAnswerErroDesconhecido) {
    // A string without the "#TESTE" prefix, a number, an array, null and a boolean.
    for (const char* v : {R"("TESTE1234")", "5", "[1,2]", "null", "true"})
        EXPECT_EQ(trata(v), "ERRO DESCONHECIDO") << v;
    EXPECT_TRUE(ops.chamadas.empty());
}

TEST_F(RemoteRequestTest, NumbersAreCheckedInOrderWhateverTheMethod) {
    struct Caso {
        const char* requisicao;
        const char* resposta;
    } casos[] = {
        {R"({"metodo":"log","nRele":"x","releTempo":"abc"})", "VALOR DO PARAMETRO RELE DEVE SER 1 OU 2"},
        {R"({"metodo":"comando","releTempo":"abc","txttempo":"x"})",
         "VALOR DO PARAMETRO TEMPO DEVE SER NUMERICO"},
        {R"({"metodo":"buscaIni","txttempo":"1.5"})", "VALOR DO PARAMETRO TEMPO DEVE SER NUMERICO"},
        {R"({"metodo":"comando","nRele":1.5})", "VALOR DO PARAMETRO RELE DEVE SER 1 OU 2"},
        {R"({"metodo":"cadastraDigital","idxDedo":"x","nRele":"x"})", "ERRO DESCONHECIDO"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(trata(c.requisicao), c.resposta) << c.requisicao;
    EXPECT_TRUE(ops.chamadas.empty());
    // Only the conversion is checked: relay 5 passes.
    EXPECT_EQ(trata(R"({"metodo":"comando","nRele":5,"texto":"T"})"), "OK");
}

TEST_F(RemoteRequestTest, LogQueryNeedsBothDatesAndAnswersTheArray) {
    // An empty or missing date answers "DATA INVALIDA" before pegaLog is called.
    EXPECT_EQ(trata(R"({"metodo":"log","dIni":"01012014","dFim":""})"), "DATA INVALIDA");
    EXPECT_EQ(trata(R"({"metodo":"log","dFim":"01012014"})"), "DATA INVALIDA");
    EXPECT_TRUE(ops.chamadas.empty());

    const json r = trata(R"({"metodo":"log","numeroSerie":"7","dIni":"01012014","dFim":"02012014"})");
    ASSERT_TRUE(r.is_array());
    EXPECT_EQ(r, json::parse(R"([{"ID":1}])"));
    EXPECT_EQ(ops.chamadas.back(), "pegaLog|7|01012014|02012014");

    ops.respostaLog = "DATA INVALIDA";
    // The error text from pegaLog comes back as a string, not an array.
    EXPECT_EQ(trata(R"({"metodo":"log","dIni":"31022014","dFim":"01032014"})"), "DATA INVALIDA");
}

TEST_F(RemoteRequestTest, CommandsGoOutAsManualWithoutUserOrLogRecord) {
    // The string "1" becomes relay 1. The missing txttempo becomes 0, the reader becomes "manual",
    // the log id 0 and the user id empty.
    EXPECT_EQ(trata(R"({"metodo":"comando","numeroSerie":"1234","nRele":"1","releTempo":5,"texto":"OLA"})"),
              "OK");
    EXPECT_EQ(ops.chamadas.back(), "executaResposta|1|1234|manual|comando|5|0|OLA|0|");

    EXPECT_EQ(trata(R"({"metodo":"textoPadrao","texto":"ABERTO","txttempo":"10"})"), "OK");
    // Without numeroSerie the device serial passed on is empty.
    EXPECT_EQ(ops.chamadas.back(), "executaResposta|0||manual|textoPadrao|0|10|ABERTO|0|");

    // Without "texto" the request shows its own JSON text.
    const std::string req = R"({"metodo":"comando","numeroSerie":"1234"})";
    EXPECT_EQ(trata(req), "OK");
    // The default text is the request's compact JSON text, which matches req because req has no
    // blanks.
    EXPECT_EQ(ops.chamadas.back(), "executaResposta|0|1234|manual|comando|0|0|" + req + "|0|");
}

TEST_F(RemoteRequestTest, EveryOtherMethodPassesItsFieldsAndAnswersItsResult) {
    struct Caso {
        const char* requisicao;
        const char* chamada; // "" when nothing is called
        const char* resposta;
    } casos[] = {
        {R"({"metodo":"vinculaFinger"})", "", ""},
        {R"({"metodo":"cadastraDigital","nsLeitor":"L","numeroSerie":"P","usuarioID":"U","idxDedo":"3"})",
         "cadastraDigital|L|P|U|3", "r:cadastraDigital|L|P|U|3"},
        {R"({"metodo":"cadastraDigital","usuarioID":"U"})", "cadastraDigital|||U|0",
         "r:cadastraDigital|||U|0"},
        {R"({"metodo":"cadastraTemplateDigital","templateFinger":"QUJD"})", "template|QUJD",
         "r:template|QUJD"},
        {R"({"metodo":"lstOffLine","numeroSerie":"P","nsLeitor":"L","usuarioID":"U","nRele":2,"releTempo":3,)"
         R"("texto":"T","txttempo":4})",
         "lst|P|L|U|2|3|T|4", "r:lst|P|L|U|2|3|T|4"},
        {R"({"metodo":"excluiDigital","usuarioID":"U","idxDedo":7})", "excluiDigital|U|7",
         "r:excluiDigital|U|7"},
        {R"({"metodo":"excluiDigitais","usuarioID":"U"})", "excluiTodas|U", "r:excluiTodas|U"},
        {R"({"metodo":"buscaIni","secaoIni":"CONFIG","identificadorIni":"CACHE"})", "buscaIni|CONFIG|CACHE",
         "r:buscaIni|CONFIG|CACHE"},
        {R"({"metodo":"atualizaIni","secaoIni":"S","identificadorIni":"I","valorIni":"V"})",
         "atualizaIni|S|I|V", "r:atualizaIni|S|I|V"},
        {R"({"metodo":"AtualizaLinkProcessamento","linkProcessamento":"http://x/p"})", "link|http://x/p",
         "r:link|http://x/p"},
        {R"({"metodo":"atualizalinkprocessamento"})", "", "METODO DESCONHECIDO"},
        {R"({"metodo":"Comando"})", "", "METODO DESCONHECIDO"},
        {R"({})", "", "METODO DESCONHECIDO"},
    };
    for (const auto& c : casos) {
        ops.chamadas.clear();
        EXPECT_EQ(trata(c.requisicao), c.resposta) << c.requisicao;
        if (*c.chamada) {
            ASSERT_EQ(ops.chamadas.size(), 1u) << c.requisicao;
            EXPECT_EQ(ops.chamadas[0], c.chamada);
        } else {
            EXPECT_TRUE(ops.chamadas.empty()) << c.requisicao;
        }
    }
}

TEST_F(RemoteRequestTest, TemplateTextIsHandedOnAsEightBitText) {
    // The UTF-8 pair C3 A9 reaches the operation as the single byte E9, its Latin-1 code.
    trata("{\"metodo\":\"cadastraTemplateDigital\",\"templateFinger\":\"A\xC3\xA9\"}");
    EXPECT_EQ(ops.chamadas.back(), "template|A\xE9");
}

TEST_F(RemoteRequestTest, AFailingOperationAnswersErroDesconhecido) {
    ops.falha = true;
    EXPECT_EQ(trata(R"({"metodo":"buscaIni","secaoIni":"S","identificadorIni":"I"})"), "ERRO DESCONHECIDO");
    ops.falha = false;
    ops.respostaLog = "not json";
    // A thrown operation and log text that is not JSON both end as "ERRO DESCONHECIDO".
    EXPECT_EQ(trata(R"({"metodo":"log","dIni":"01012014","dFim":"01012014"})"), "ERRO DESCONHECIDO");
}

} // namespace

// With a trail given, comando, atualizaIni and cadastraTemplateDigital are recorded. buscaIni, log
// and the presence test are not. Every entry is marked "central" with "-" for address and key.
TEST_F(RemoteRequestTest, ChangingRequestsAreRecordedAsCentralWithSecretsHiddenQueriesAreNot) {
    velmar::testing::RecordingTrail trail;
    const auto trataAuditado = [&](const std::string& texto) {
        return handleRemoteRequest(json::parse(texto), ops, &trail);
    };
    trataAuditado(R"({"metodo":"comando","numeroSerie":"77","nRele":1,"releTempo":3,"texto":"OLA"})");
    trataAuditado(
        R"({"metodo":"atualizaIni","secaoIni":"CONFIG","identificadorIni":"SENHA_PXY","valorIni":"x9"})");
    trataAuditado(R"({"metodo":"cadastraTemplateDigital","templateFinger":"AAAA"})");
    trataAuditado(R"({"metodo":"buscaIni","secaoIni":"CONFIG","identificadorIni":"PORTA_TCP"})");
    trataAuditado(R"({"metodo":"log","numeroSerie":"77","dIni":"01012026","dFim":"02012026"})");
    trataAuditado(R"("#TESTE77")");

    const auto entries = trail.entries();
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.via, "central");
        EXPECT_EQ(e.endereco, "-");
        EXPECT_EQ(e.chave, "-");
    }
    EXPECT_EQ(entries[0].operacao, "comando");
    EXPECT_EQ(velmar::testing::RecordingTrail::arg(entries[0], "texto"), "OLA");
    EXPECT_EQ(velmar::testing::RecordingTrail::arg(entries[0], "releTempo"), "3");
    EXPECT_EQ(entries[1].operacao, "atualizaIni");
    EXPECT_EQ(velmar::testing::RecordingTrail::arg(entries[1], "valor"), "***");
    // The atualizaIni value is masked as "***" both as an argument and inside the recorded result
    // text.
    EXPECT_EQ(entries[1].resultado, "r:atualizaIni|CONFIG|SENHA_PXY|***");
    EXPECT_EQ(entries[2].operacao, "cadastraTemplateDigital");
    // The template text is masked as well.
    EXPECT_EQ(velmar::testing::RecordingTrail::arg(entries[2], "template"), "***");
}
