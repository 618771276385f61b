/*
 * Tests the HTTP front of the server. TWebModule1 sends each POST under /metodos to one operation
 * on RecordingOperations, wraps the answer in a Latin-1 JSON envelope, redirects unknown paths to
 * the home page and turns an escaped error into a 500 with a log line. A keyed fixture adds a
 * DataSnapServer and an ApiKeyGuard through defineServicos and defineGuarda, and checks the order
 * of refusals: the allowed-client list gives 403, slowing down gives 429 and the key gives 401.
 * Other tests cover calls that may wait and their busy answer, the audit trail, piece-by-piece
 * answers and the metrics page.
 */
#include "RecordingOperations.h"
#include "base/OperationTable.h"
#include "base/PieceSource.h"
#include "http/ApiKeyGuard.h"
#include "http/DataSnapServer.h"
#include "http/TWebModule1.h"
#include "testing/LogRecorder.h"
#include "testing/RecordingTrail.h"

#include <gtest/gtest.h>

using namespace velmar;
using velmar::testing::RecordingOperations;

namespace {

// The module's client check reads allowed through the captured this, so a test changes access by
// assigning the field before a request. The home page lambda returns fixed HTML that the tests can
// recognise.
struct WebModuleTest : ::testing::Test {
    RecordingOperations ops;
    bool allowed = true;
    // Declared after ops and allowed, so both exist when module is built from them.
    TWebModule1 module{ops, [this](const std::string&) { return allowed; },
                       [](const WebRequest&) { return std::string("<html>VelmarSrv</html>"); }};

    WebReply post(const std::string& path, const std::string& body) {
        WebRequest r;
        r.method = "POST";
        r.path = path;
        r.body = body;
        r.clientAddress = "10.0.0.5";
        return module.handle(r);
    }
};

} // namespace

// Each case pairs a path and form body with the call text the recorder should hold. Path and field
// names match without regard to case (/METODOS/Comando, NUMEROSERIE). A non-integer nRele becomes
// 0, and missing fields become empty or 0. '+' and %-escapes are decoded, and %C3%A9 reaches the
// operation as the Latin-1 byte E9. listaOffline passes its fields in the operation's order, not
// the body's.
TEST_F(WebModuleTest, RoutesReadTheirFieldsAndCallOneOperation) {
    struct Case {
        const char* path;
        const char* body;
        const char* call;
    };
    const Case cases[] = {
        {"/metodos/comando", "numeroSerie=0000000000001234&nRele=1&releTempo=3&texto=OLA+MUNDO&textoTempo=5",
         "comando(0000000000001234,1,3,OLA MUNDO,5)"},
        {"/METODOS/Comando", "NUMEROSERIE=9&NRELE=x&texto=a", "comando(9,0,0,a,0)"},
        {"/metodos/comando", "", "comando(,0,0,,0)"},
        {"/metodos/textoPadrao", "numeroSerie=1&texto=BEM VINDO", "msgPadrao(1,BEM VINDO)"},
        {"/metodos/obtemLog", "numeroSerie=1&dataIni=01012026&dataFim=31012026",
         "pegaLog(1,01012026,31012026)"},
        {"/metodos/listaOffline",
         "numeroSerie=P&usuarioID=555&texto=t&nsLeitor=1234&nRele=2&releTempo=9&textoTempo=8",
         "atualizaLstOffline(P,1234,555,2,9,t,8)"},
        {"/metodos/cadastraDigital", "numeroSerie=P&nsLeitor=F&usuarioID=7&idxDedo=3",
         "cadastraDigital(F,P,7,3)"},
        {"/metodos/excluiDigital", "usuarioID=7&idxDedo=-1", "excluiDigital(7,-1)"},
        {"/metodos/excluiTodasDigitais", "usuarioID=7", "excluiTodasDigitais(7)"},
        {"/metodos/cadastraTemplateDigital", "template=%C3%A9", "cadastraTemplateDigital(\xE9)"},
        {"/metodos/buscaIni", "secao=CONFIG&identificador=PORTA_TCP", "buscaIni(CONFIG,PORTA_TCP)"},
        {"/metodos/atualizaIni", "secao=CONFIG&identificador=CACHE&valor=1", "atualizaIni(CONFIG,CACHE,1)"},
        {"/metodos/configuraLinkProcessamento", "link=http%3A%2F%2Fx%2Fp",
         "atualizaLinkProcessamento(http://x/p)"},
    };
    for (const auto& c : cases) {
        // Counting before each post proves exactly one call per request rather than only a total.
        const auto before = ops.calls().size();
        const WebReply reply = post(c.path, c.body);
        EXPECT_EQ(reply.status, 200) << c.path;
        EXPECT_EQ(reply.body, "{\"resultado\":\"OK\"}");
        EXPECT_EQ(reply.contentType, "text/html; charset=ISO-8859-1");
        ASSERT_EQ(ops.calls().size(), before + 1) << c.path;
        EXPECT_EQ(ops.calls().back(), c.call);
    }
}

// idxDedo is strict: when it is non-numeric, missing or empty, the module answers VALOR INTEIRO
// INVALIDO and runs nothing. This differs from nRele above, which falls back to 0.
TEST_F(WebModuleTest, StrictFingerIndexAnswersAtOnceAndCallsNothing) {
    for (const char* body : {"usuarioID=7&idxDedo=abc", "usuarioID=7", "usuarioID=7&idxDedo="}) {
        EXPECT_EQ(post("/metodos/excluiDigital", body).body, "{\"resultado\":\"VALOR INTEIRO INVALIDO\"}");
        EXPECT_EQ(post("/metodos/cadastraDigital", body).body, "{\"resultado\":\"VALOR INTEIRO INVALIDO\"}");
    }
    EXPECT_TRUE(ops.calls().empty());
}

// The operation's text goes between the quotes of resultado with no escaping, so inner quotes stay
// as they are. UTF-8 is turned into Latin-1, and a character outside Latin-1, such as the euro
// sign, becomes '?'.
TEST_F(WebModuleTest, ResultTextIsInsertedVerbatimInLatin1) {
    ops.answer = "[{\"ID\":1,\"texto\":\"a\\\"b\"}]";
    EXPECT_EQ(post("/metodos/obtemLog", "").body, "{\"resultado\":\"[{\"ID\":1,\"texto\":\"a\\\"b\"}]\"}");
    ops.answer = "say \"hi\"";
    EXPECT_EQ(post("/metodos/buscaIni", "").body, "{\"resultado\":\"say \"hi\"\"}");
    ops.answer = "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC"; // "ação €": € is not Latin-1
    EXPECT_EQ(post("/metodos/buscaIni", "").body, "{\"resultado\":\"a\xE7\xE3o ?\"}");
}

// Trailing slashes, a bare /metodos/ and unknown paths all get a 302 to "/". Both "/" and the
// empty path serve the home page.
TEST_F(WebModuleTest, UnhandledPathsRedirectHomeAndHomeIsThePage) {
    for (const char* path : {"/metodos/comando/", "/metodos/", "/nada", "/ServerFunctionInvoker"}) {
        const auto reply = post(path, "");
        EXPECT_EQ(reply.status, 302) << path;
        EXPECT_EQ(reply.location, "/");
    }
    EXPECT_TRUE(ops.calls().empty());
    for (const char* path : {"/", ""}) {
        const auto reply = post(path, "");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "<html>VelmarSrv</html>");
    }
}

// ops.fail makes the operation throw. The reply is 500 with kErroInterno, and the log gets "Erro
// ao atender <path>: <message>".
TEST_F(WebModuleTest, EscapedErrorBecomesStatus500AndItsMessageGoesToTheLog) {
    velmar::testing::LogRecorder log;
    ops.fail = true;
    const auto reply = post("/metodos/comando", "nRele=1");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, kErroInterno);
    EXPECT_TRUE(log.has("Erro ao atender /metodos/comando: Falha inesperada"));
}

// A refused client gets 403 with Acesso negado on a method route, and no operation runs.
TEST_F(WebModuleTest, RefusedClientGets403AndNothingRuns) {
    allowed = false;
    const auto reply = post("/metodos/comando", "nRele=1");
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, "{\"resultado\":\"Acesso negado\"}");
    EXPECT_TRUE(ops.calls().empty());
    EXPECT_EQ(post("/", "").status, 200); // the home page stays open
}

// operacaoQueAguarda picks out, from method and path, the operations that may wait on a device or
// a remote page, for both /metodos routes and DataSnap REST paths. ocupado builds the refusal for
// such a call from the operation's own word: TIME OUT for cadastraDigital, ERRO DESCONHECIDO for
// the others, in the DataSnap envelope for /datasnap paths. A trailing slash, the DSAdmin class
// and other prefixes give nullptr.
TEST_F(WebModuleTest, CallsThatMayWaitAreToldApartByTheirPathAndRefusedWithTheirOwnWord) {
    // DataSnap paths are recognised here only after defineServicos hands the module a
    // DataSnapServer.
    DataSnapServer datasnap{ops, nullptr};
    module.defineServicos(&datasnap, nullptr);
    struct Case {
        const char* method;
        const char* path;
        Wait wait;        // None: not a call that may wait
        const char* busy; // the refusal's body
    };
    const Case cases[] = {
        {"POST", "/metodos/cadastraDigital", Wait::Device, R"({"resultado":"TIME OUT"})"},
        {"POST", "/METODOS/excluidigital", Wait::Device, R"({"resultado":"ERRO DESCONHECIDO"})"},
        {"POST", "/metodos/excluiTodasDigitais", Wait::Device, R"({"resultado":"ERRO DESCONHECIDO"})"},
        {"POST", "/metodos/cadastraTemplateDigital", Wait::Device, R"({"resultado":"ERRO DESCONHECIDO"})"},
        {"POST", "/metodos/configuraLinkProcessamento", Wait::RemotePage,
         R"({"resultado":"ERRO DESCONHECIDO"})"},
        {"POST", "/metodos/atualizaIni", Wait::RemotePage, R"({"resultado":"ERRO DESCONHECIDO"})"},
        {"GET", "/datasnap/rest/metodos/cadastraDigital/L/P/7/1", Wait::Device, R"({"result":["TIME OUT"]})"},
        {"POST", "/datasnap/rest/METODOS/configuraLinkProcessamento", Wait::RemotePage,
         R"({"result":["ERRO DESCONHECIDO"]})"},
        {"POST", "/metodos/buscaIni", Wait::None, nullptr},
        {"POST", "/metodos/comando", Wait::None, nullptr},
        {"POST", "/metodos/cadastraDigital/", Wait::None, nullptr},
        {"GET", "/datasnap/rest/metodos/buscaIni/CONFIG/PORTA_TCP", Wait::None, nullptr},
        {"GET", "/datasnap/rest/DSAdmin/cadastraDigital", Wait::None, nullptr},
        {"GET", "/js/cadastraDigital", Wait::None, nullptr},
    };
    for (const auto& c : cases) {
        WebRequest r;
        r.method = c.method;
        r.path = r.rawPath = c.path;
        r.clientAddress = "10.0.0.5";
        const Operation* op = module.operacaoQueAguarda(r);
        if (c.wait == Wait::None) {
            EXPECT_EQ(op, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(op, nullptr) << c.path;
        EXPECT_EQ(op->wait, c.wait) << c.path;
        const WebReply busy = module.ocupado(r, *op);
        EXPECT_EQ(busy.status, 200) << c.path;
        EXPECT_EQ(busy.body, c.busy) << c.path;
    }
    // Telling a call apart or refusing it never runs its operation.
    EXPECT_TRUE(ops.calls().empty()) << "telling a call apart or refusing it runs nothing";
    // A client the allowed-client list refuses gets its refusal, not the word.
    allowed = false;
    WebRequest r;
    r.method = "POST";
    r.path = r.rawPath = "/metodos/cadastraDigital";
    // ocupado applies the client check before the busy word, so the refused client gets 403.
    const WebReply refused = module.ocupado(r, *module.operacaoQueAguarda(r));
    EXPECT_EQ(refused.status, 403);
}

namespace {

// The guard accepts only "chave-certa", names it "portao" and reports keys active according to
// keysActive. The DataSnapServer shares the same allowed flag. SetUp wires both into the module
// before each test.
struct KeyedWebModuleTest : WebModuleTest {
    bool keysActive = true;
    ApiKeyGuard guard{[this](std::string_view presented) {
        ApiKeyGuard::KeyResult result;
        result.keysActive = keysActive;
        if (keysActive && presented == "chave-certa")
            result.name = "portao";
        return result;
    }};
    DataSnapServer datasnap{ops, [this](const std::string&) { return allowed; }};

    void SetUp() override {
        module.defineServicos(&datasnap, nullptr);
        module.defineGuarda(&guard);
    }

    // A POST carries a fixed comando body and a GET carries none. The address parameter lets a
    // test use a separate client so that failed attempts counted for one address do not slow
    // another.
    WebReply send(const std::string& method, const std::string& path, const std::string& authorization,
                  const std::string& address = "10.0.0.5") {
        WebRequest r;
        r.method = method;
        r.path = r.rawPath = path;
        r.body = method == "POST" ? "numeroSerie=1&nRele=1" : "";
        r.clientAddress = address;
        r.authorization = authorization;
        return module.handle(r);
    }
    // Joins every value of the named header with " | " and returns empty when the header is
    // absent, so one check covers repeated headers.
    static std::string header(const WebReply& reply, const std::string& name) {
        std::string all;
        for (const auto& [n, v] : reply.headers)
            if (n == name)
                all += (all.empty() ? "" : " | ") + v;
        return all;
    }
};

} // namespace

TEST_F(KeyedWebModuleTest, EveryCallNeedsTheKeyBearerForRestBasicTooForDataSnap) {
    struct Case {
        const char* method;
        const char* path;
        const char* authorization;
        int status;
        bool called;
    };
    const Case cases[] = {
        {"POST", "/metodos/comando", "", 401, false},
        {"POST", "/metodos/comando", "Bearer chave-errada", 401, false},
        {"POST", "/metodos/comando", "Basic OmNoYXZlLWNlcnRh", 401, false}, // Basic is DataSnap's only
        {"POST", "/metodos/comando", "Bearer chave-certa", 200, true},
        {"GET", "/datasnap/rest/metodos/buscaIni/CONFIG/PORTA_TCP", "", 401, false},
        {"GET", "/datasnap/rest/DSAdmin/GetPlatformName", "", 401, false},
        {"GET", "/datasnap/rest/metodos/buscaIni/CONFIG/PORTA_TCP", "Bearer chave-certa", 200, true},
        {"GET", "/datasnap/rest/metodos/buscaIni/CONFIG/PORTA_TCP", "Basic dXNlcjpjaGF2ZS1jZXJ0YQ==", 200,
         true},
    };
    for (const auto& c : cases) {
        const auto before = ops.calls().size();
        const WebReply reply =
            send(c.method, c.path, c.authorization, "10.0.0." + std::to_string(&c - cases));
        EXPECT_EQ(reply.status, c.status) << c.path << " " << c.authorization;
        EXPECT_EQ(ops.calls().size(), before + (c.called ? 1 : 0)) << c.path << " " << c.authorization;
        if (c.status == 401) {
            EXPECT_NE(header(reply, "WWW-Authenticate").find("Bearer realm=\"VelmarSrv\""),
                      std::string::npos);
            EXPECT_EQ(header(reply, "Pragma"), "") << "no DataSnap session for a refused call";
        }
    }
    // Only the two accepted DataSnap calls, Bearer and Basic, left live sessions; refused ones
    // started none.
    EXPECT_EQ(datasnap.sessions().liveCount(), 2u);
}

// The allowed-client list is checked before the key. The right key still gets 403, and no key gets
// 403 rather than 401. A DataSnap path answers with its own {"error":...} body.
TEST_F(KeyedWebModuleTest, AllowedClientListComesFirstAndThePageAndFilesStayOpen) {
    allowed = false;
    EXPECT_EQ(send("POST", "/metodos/comando", "Bearer chave-certa").status, 403);
    EXPECT_EQ(send("POST", "/metodos/comando", "").status, 403);
    const WebReply ds = send("GET", "/datasnap/rest/metodos/buscaIni/CONFIG/PORTA_TCP", "Bearer chave-certa");
    EXPECT_EQ(ds.status, 403);
    EXPECT_EQ(ds.body, "{\"error\":\"Acesso negado\"}");
    EXPECT_TRUE(ops.calls().empty());
    allowed = true;
    EXPECT_EQ(send("GET", "/", "").status, 200);
}

// After kFailuresBeforeDelay wrong keys from one address, even the right key gets 429 with a
// Retry-After header, and nothing runs.
TEST_F(KeyedWebModuleTest, SlowedDownAddressGets429WithRetryAfterAndNothingRuns) {
    for (int i = 0; i < ApiKeyGuard::kFailuresBeforeDelay; ++i)
        EXPECT_EQ(send("POST", "/metodos/comando", "Bearer x").status, 401);
    const WebReply slowed = send("POST", "/metodos/comando", "Bearer chave-certa");
    EXPECT_EQ(slowed.status, 429);
    EXPECT_FALSE(header(slowed, "Retry-After").empty());
    EXPECT_TRUE(ops.calls().empty());
}

// With keys inactive, calls pass with no header and any Bearer value is ignored. Once keys are
// active again, ocupado checks the key too: 401 without it, and the 200 busy answer with it.
TEST_F(KeyedWebModuleTest, WithoutKeysNothingChangesAndBusyAnswersCheckTheKeyToo) {
    keysActive = false;
    EXPECT_EQ(send("POST", "/metodos/comando", "").status, 200);
    EXPECT_EQ(send("GET", "/datasnap/rest/metodos/buscaIni/CONFIG/PORTA_TCP", "Bearer whatever").status, 200);
    EXPECT_EQ(ops.calls().size(), 2u);

    keysActive = true;
    WebRequest r;
    r.method = "POST";
    r.path = r.rawPath = "/metodos/cadastraDigital";
    r.clientAddress = "10.0.0.9";
    EXPECT_EQ(module.ocupado(r, *module.operacaoQueAguarda(r)).status, 401);
    r.authorization = "Bearer chave-certa";
    EXPECT_EQ(module.ocupado(r, *module.operacaoQueAguarda(r)).status, 200);
}

// Only changing operations make entries: atualizaIni over REST and textoPadrao over DataSnap.
// buscaIni and obtemLog do not, and neither does the refused call. Each entry holds the route, the
// address, the key's name, the operation, its arguments and the result. The valor argument is
// masked as *** while identificador stays readable.
TEST_F(KeyedWebModuleTest, ChangingCallsAreRecordedWithAddressKeyAndEdgeBeforeTheAnswerReadsAreNot) {
    velmar::testing::RecordingTrail trail;
    module.defineAuditoria(&trail);
    datasnap.defineAuditoria(&trail);
    WebRequest r;
    r.method = "POST";
    r.path = r.rawPath = "/metodos/atualizaIni";
    r.body = "secao=PROTECAO&identificador=SENHA_CONFIG&valor=segredo123";
    r.clientAddress = "10.0.0.7";
    r.authorization = "Bearer chave-certa";
    EXPECT_EQ(module.handle(r).status, 200);
    r.path = r.rawPath = "/metodos/buscaIni";
    EXPECT_EQ(module.handle(r).status, 200);
    // %20 in a DataSnap path segment is decoded, so the entry's texto is "BEM VINDO".
    EXPECT_EQ(send("GET", "/datasnap/rest/metodos/textoPadrao/123/BEM%20VINDO", "Bearer chave-certa").status,
              200);
    EXPECT_EQ(send("GET", "/datasnap/rest/metodos/obtemLog/1/01012026/02012026", "Bearer chave-certa").status,
              200);
    // Refused calls change nothing and are not entries.
    EXPECT_EQ(send("POST", "/metodos/comando", "Bearer errada").status, 401);

    const auto entries = trail.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].via, "REST");
    EXPECT_EQ(entries[0].endereco, "10.0.0.7");
    EXPECT_EQ(entries[0].chave, "portao");
    EXPECT_EQ(entries[0].operacao, "atualizaIni");
    EXPECT_EQ(velmar::testing::RecordingTrail::arg(entries[0], "identificador"), "SENHA_CONFIG");
    EXPECT_EQ(velmar::testing::RecordingTrail::arg(entries[0], "valor"), "***");
    EXPECT_EQ(entries[0].resultado, "OK");
    EXPECT_EQ(entries[1].via, "DataSnap");
    EXPECT_EQ(entries[1].operacao, "textoPadrao");
    EXPECT_EQ(velmar::testing::RecordingTrail::arg(entries[1], "texto"), "BEM VINDO");
    EXPECT_EQ(entries[1].chave, "portao");

    // Without keys the key is "-".
    keysActive = false;
    EXPECT_EQ(send("POST", "/metodos/comando", "").status, 200);
    EXPECT_EQ(trail.entries().back().chave, "-");
}

namespace {

// A text handed over in the pieces given.
class Pieces : public PieceSource {
public:
    explicit Pieces(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
    // Appends the next piece and reports whether more remain, so the last piece arrives on the
    // call that returns false. The vector must not be empty.
    bool next(std::string& out) override {
        out += pieces_[next_++];
        return next_ < pieces_.size();
    }

private:
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
};

// The whole body of a reply: body, then every piece of mais.
std::string wholeBody(WebReply reply) {
    // Starts from the reply's own body and calls mais until it returns false. The loop has no body
    // because mais does the appending. A reply without mais is just its body.
    std::string body = reply.body;
    while (reply.mais && reply.mais(body)) {
    }
    return body;
}

} // namespace

// For each split, the streamed answer from resultadoEmPartes must equal resultado on the joined
// text byte for byte, with the same content type. This holds for both the REST and the DataSnap
// envelopes. The REST reply has mais only when there is more than one piece. The split with an
// empty middle piece checks that such a piece adds nothing.
TEST(PieceByPieceAnswer, CarriesTheBytesOfTheWholeAnswerInEveryEnvelope) {
    // Records with quotes, backslashes, a control character, Latin-1 and beyond; split between records.
    const std::vector<std::vector<std::string>> splits = {
        {"[]"},
        {"[{\"ID\":1,\"texto\":\"a\\\"b\"}]"},
        {"[{\"ID\":1,\"texto\":\"ação\"}", ",{\"ID\":2,\"texto\":\"€ \\\\ \\u0001\"}", "]"},
        {"[{\"ID\":1}", "", ",{\"ID\":2,\"texto\":\"ü\"}", "]"},
    };
    for (const auto& split : splits) {
        std::string whole;
        for (const auto& piece : split)
            whole += piece;
        const WebReply rest = TWebModule1::resultadoEmPartes(std::make_unique<Pieces>(split));
        EXPECT_EQ(wholeBody(rest), TWebModule1::resultado(whole).body) << whole;
        EXPECT_EQ(rest.contentType, TWebModule1::resultado(whole).contentType);
        EXPECT_EQ(static_cast<bool>(rest.mais), split.size() > 1) << "one piece goes whole, as before";
        const WebReply datasnap = DataSnapServer::resultadoEmPartes(std::make_unique<Pieces>(split));
        EXPECT_EQ(wholeBody(datasnap), DataSnapServer::resultado(whole).body) << whole;
        EXPECT_EQ(datasnap.contentType, DataSnapServer::resultado(whole).contentType);
        EXPECT_EQ(datasnap.status, 200);
    }
}

// Before defineMetricas, /metrics is an unknown path and redirects. Afterwards it keeps the route
// order: client list, then key. The generator runs only for an accepted call, and its text is
// served as plain-text metrics.
TEST_F(KeyedWebModuleTest, MetricsPageIsGuardedLikeTheMethodRoutesAndAbsentUntilDefined) {
    EXPECT_EQ(send("GET", "/metrics", "Bearer chave-certa").status, 302) << "no page: like any unknown path";
    int made = 0;
    module.defineMetricas([&] {
        ++made;
        return std::string("velmarsrv_x_total 1\n");
    });
    struct Case {
        bool allowed;
        const char* authorization;
        int status;
    };
    const Case cases[] = {
        {false, "Bearer chave-certa", 403},
        {true, "", 401},
        {true, "Bearer chave-errada", 401},
        {true, "Bearer chave-certa", 200},
    };
    for (const auto& c : cases) {
        allowed = c.allowed;
        const int before = made;
        const WebReply reply =
            send("GET", "/metrics", c.authorization, "10.0.1." + std::to_string(&c - cases));
        EXPECT_EQ(reply.status, c.status) << c.authorization;
        EXPECT_EQ(made, before + (c.status == 200 ? 1 : 0)) << "the page is made only for an accepted call";
        if (c.status == 200) {
            EXPECT_EQ(reply.body, "velmarsrv_x_total 1\n");
            EXPECT_EQ(reply.contentType, "text/plain; version=0.0.4; charset=utf-8");
        }
    }
    // With keys inactive, only the allowed-client list guards the page.
    keysActive = false;
    EXPECT_EQ(send("GET", "/metrics", "").status, 200)
        << "without keys the allowed-client list alone guards it";
    // A throwing generator gives a 500, and the log line carries the exception's message.
    module.defineMetricas([]() -> std::string { throw std::runtime_error("/proc unreadable"); });
    velmar::testing::LogRecorder log;
    EXPECT_EQ(send("GET", "/metrics", "").status, 500);
    EXPECT_TRUE(log.has("Erro ao atender /metrics: /proc unreadable"));
}
