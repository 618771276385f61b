#include "http/DataSnapServer.h"
#include "RecordingOperations.h"
#include "http/ClientAddress.h"
#include "http/HttpListener.h"
#include "http/TWebModule1.h"

#include "testing/LogRecorder.h"
#include "testing/RawConnection.h"
#include "testing/TestClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using namespace velmar;
using velmar::testing::RecordingOperations;
using Json = nlohmann::json;

namespace {

std::string sessionOf(const std::string& pragma) {
    const auto start = pragma.find("dssession=");
    if (start == std::string::npos)
        return {};
    const auto end = pragma.find(',', start);
    return pragma.substr(start + 10, end == std::string::npos ? end : end - start - 10);
}

std::string pragmaOf(const WebReply& reply) {
    for (const auto& [name, value] : reply.headers)
        if (name == "Pragma")
            return value;
    return {};
}

struct DataSnapTest : ::testing::Test {
    RecordingOperations ops;
    // The connection check reads this on every call, so a test refuses the client by clearing it
    // before calling.
    bool allowed = true;
    DataSnapServer server{ops, [this](const std::string&) { return allowed; }};

    // Builds a request with rawPath and path equal and a fixed client address, and hands it
    // straight to the server with no listener in between.
    WebReply call(const std::string& method, const std::string& rawPath, const std::string& body = {},
                  const std::string& pragma = {}) {
        WebRequest r;
        r.method = method;
        r.rawPath = rawPath;
        r.path = rawPath;
        r.body = body;
        r.pragma = pragma;
        r.clientAddress = "10.0.0.5";
        return server.handle(r);
    }
    WebReply get(const std::string& rawPath) { return call("GET", rawPath); }
};

} // namespace

TEST_F(DataSnapTest, PathSegmentsArePositionalArgumentsOfTheNamedMethod) {
    struct Case {
        const char* method;
        const char* path;
        const char* body;
        const char* call;
    };
    // Each case gives the HTTP method, the path, an optional body and the call text
    // RecordingOperations should record. The web name can differ from the operation reached
    // (textoPadrao reaches msgPadrao), and listaOffline passes its first two segments swapped, so
    // L/P arrives as (P,L).
    const Case cases[] = {
        {"GET", "/datasnap/rest/metodos/comando/1234/1/3/OLA/5", "", "comando(1234,1,3,OLA,5)"},
        // Class and method without regard to case, an empty segment an empty text, missing trailing
        // arguments empty or 0, lenient integers 0.
        {"GET", "/DataSnap/REST/Metodos/COMANDO//x", "", "comando(,0,0,,0)"},
        // Percent-decoded UTF-8; an encoded slash stays inside its argument.
        {"GET", "/datasnap/rest/metodos/textoPadrao/9/a%2Fb%20%C3%A7", "", "msgPadrao(9,a/b \xC3\xA7)"},
        {"GET", "/datasnap/rest/metodos/listaOffline/L/P/u/2/9/t/8", "", "atualizaLstOffline(P,L,u,2,9,t,8)"},
        {"GET", "/datasnap/rest/metodos/cadastraDigital/F/P/7/3", "", "cadastraDigital(F,P,7,3)"},
        {"GET", "/datasnap/rest/metodos/excluiDigital/7", "", "excluiDigital(7,0)"},
        {"GET", "/datasnap/rest/metodos/configuraLinkProcessamento/http:%2F%2Fx%2Fp", "",
         "atualizaLinkProcessamento(http://x/p)"},
        // POST, PUT and DELETE fall back to the plain name; a JSON body adds arguments after the path's.
        {"POST", "/datasnap/rest/metodos/buscaIni/CONFIG", R"({"_parameters":["PORTA_TCP"]})",
         "buscaIni(CONFIG,PORTA_TCP)"},
        {"PUT", "/datasnap/rest/metodos/atualizaIni", R"(["CONFIG","CACHE",1])",
         "atualizaIni(CONFIG,CACHE,1)"},
        {"DELETE", "/datasnap/rest/metodos/excluiTodasDigitais/7", "", "excluiTodasDigitais(7)"},
        {"POST", "/datasnap/rest/metodos/comando", R"({"_parameters":["S",1,2,"é",3]})",
         "comando(S,1,2,é,3)"},
    };
    for (const auto& c : cases) {
        // Counting before and after proves that each request reached exactly one operation; a
        // route that called two operations, or none, fails the ASSERT below.
        const auto before = ops.calls().size();
        const WebReply reply = call(c.method, c.path, c.body);
        EXPECT_EQ(reply.status, 200) << c.path << " " << reply.body;
        EXPECT_EQ(reply.contentType, "application/json");
        EXPECT_EQ(reply.body, R"({"result":["OK"]})") << c.path;
        ASSERT_EQ(ops.calls().size(), before + 1) << c.path;
        EXPECT_EQ(ops.calls().back(), c.call) << c.path;
    }
}

TEST_F(DataSnapTest, ResultIsJsonEscapedAndFailuresAreErrors) {
    // An answer holding a quote, a newline and non-ASCII bytes. Parsing the reply back and
    // comparing shows they were escaped into valid JSON and survive the round trip.
    ops.answer = "say \"hi\"\n\xC3\xA7";
    EXPECT_EQ(Json::parse(get("/datasnap/rest/metodos/buscaIni/a/b").body)["result"][0],
              "say \"hi\"\n\xC3\xA7");

    struct Case {
        const char* path;
        const char* body;
        const char* error;
    };
    // Each case must fail with 500 and an error text containing the fragment. The cases are an
    // unknown class, an unknown method, too many arguments from the path or from path plus body, a
    // JSON object without _parameters, nesting deeper than allowed, and a path that is not a full
    // DataSnap route.
    const Case cases[] = {
        {"/datasnap/rest/outra/comando", "", "Classe nao encontrada: outra"},
        {"/datasnap/rest/metodos/naoExiste", "", "Metodo nao encontrado: metodos.naoExiste"},
        {"/datasnap/rest/metodos/excluiTodasDigitais/1/2", "", "Numero de argumentos errado"},
        {"/datasnap/rest/metodos/excluiTodasDigitais/1", "[2]", "Numero de argumentos errado"},
        {"/datasnap/rest/metodos/buscaIni", "{\"x\":1}", "corpo deve ser JSON"},
        {"/datasnap/rest/metodos/buscaIni",
         "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]", "aninhado"},
        {"/datasnap", "", "Caminho nao reconhecido"},
    };
    const auto calls = ops.calls().size();
    for (const auto& c : cases) {
        const WebReply reply = call("POST", c.path, c.body);
        EXPECT_EQ(reply.status, 500) << c.path;
        EXPECT_NE(Json::parse(reply.body)["error"].get<std::string>().find(c.error), std::string::npos)
            << c.path << ": " << reply.body;
        EXPECT_FALSE(sessionOf(pragmaOf(reply)).empty()) << "every answer carries the session";
    }
    // None of the failing requests may reach an operation.
    EXPECT_EQ(ops.calls().size(), calls);

    // A strict integer that does not convert answers as the route does, and calls nothing.
    EXPECT_EQ(get("/datasnap/rest/metodos/excluiDigital/7/abc").body,
              R"({"result":["VALOR INTEIRO INVALIDO"]})");
    // The invalid integer leaves the call count unchanged, even though its reply is a result and
    // not an error.
    EXPECT_EQ(ops.calls().size(), calls);

    // A failure inside the operation: the client hears only that one happened, the log what it was.
    velmar::testing::LogRecorder log;
    // Set after the LogRecorder exists, so the failure's log line is captured; RecordingOperations
    // still records the call before it throws.
    ops.fail = true;
    const WebReply failed = get("/datasnap/rest/metodos/comando");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, R"({"error":"Erro interno do servidor"})");
    EXPECT_TRUE(log.has("Erro ao atender metodos.comando: Falha inesperada"));
}

TEST_F(DataSnapTest, SessionsAreReusedClosedAndReplaced) {
    const WebReply first = get("/datasnap/rest/DSAdmin/GetPlatformName");
    const std::string id = sessionOf(pragmaOf(first));
    ASSERT_EQ(id.size(), 32u);
    EXPECT_NE(pragmaOf(first).find(",dssessionexpires=1200000"), std::string::npos);

    const WebReply again = call("GET", "/datasnap/rest/metodos/comando", "", "no-cache, dssession=" + id);
    EXPECT_EQ(sessionOf(pragmaOf(again)), id);
    EXPECT_EQ(server.sessions().liveCount(), 1u);

    // An id the server never issued is not adopted; a fresh session is opened, which makes two
    // live.
    const WebReply unknown = call("GET", "/datasnap/rest/metodos/comando", "", "dssession=123");
    EXPECT_NE(sessionOf(pragmaOf(unknown)), "123");
    EXPECT_EQ(server.sessions().liveCount(), 2u);

    EXPECT_EQ(call("GET", "/datasnap/rest/DSAdmin/CloseSession/", "", "dssession=" + id).body,
              R"({"result":[true]})");
    EXPECT_EQ(server.sessions().liveCount(), 1u);
    EXPECT_NE(sessionOf(pragmaOf(call("GET", "/datasnap/rest/metodos/comando", "", "dssession=" + id))), id);

    // encerraSessoes drops every live session at once.
    server.encerraSessoes();
    EXPECT_EQ(server.sessions().liveCount(), 0u);
}

TEST(DataSnapSessions, IdleSessionsExpireAndTheCapEvictsTheOldestIdle) {
    // The clock is a lambda over this local time point, so the test moves time by hand instead of
    // sleeping.
    DataSnapSessions::Clock::time_point agora{};
    DataSnapSessions shortLived(std::chrono::milliseconds(50), DataSnapSessions::kDefaultCap,
                                [&] { return agora; });
    const std::string id = shortLived.open();
    // Opened at 0 ms. The reuse at 49 ms succeeds and restarts the idle time. The reuse at 98 ms
    // is again 49 ms idle. At 148 ms, 50 ms have passed since the last use, which counts as
    // expired and removes the session.
    agora += std::chrono::milliseconds(49);
    EXPECT_TRUE(shortLived.reuse(id)) << "still live just before its idle time";
    agora += std::chrono::milliseconds(49);
    EXPECT_TRUE(shortLived.reuse(id)) << "each use starts the idle time again";
    agora += std::chrono::milliseconds(50);
    EXPECT_FALSE(shortLived.reuse(id)) << "expired after its idle time";
    EXPECT_EQ(shortLived.liveCount(), 0u);

    // A cap of three. Reusing a refreshes it, so opening d evicts b, the session idle longest, and
    // leaves a, c and d live.
    DataSnapSessions capped(std::chrono::minutes(20), 3);
    const std::string a = capped.open(), b = capped.open(), c = capped.open();
    EXPECT_TRUE(capped.reuse(a)); // b is now the one idle longest
    const std::string d = capped.open();
    EXPECT_EQ(capped.liveCount(), 3u);
    EXPECT_FALSE(capped.reuse(b));
    EXPECT_TRUE(capped.reuse(a));
    EXPECT_TRUE(capped.reuse(c));
    EXPECT_TRUE(capped.reuse(d));
}

TEST_F(DataSnapTest, DSAdminDescribesTheMethodsInTheirPublishedOrder) {
    EXPECT_EQ(get("/datasnap/rest/DSAdmin/GetPlatformName").body, R"({"result":["Linux"]})");

    // The class name is matched without regard to case: a request for METODOS is answered as
    // metodos.
    const Json cls = Json::parse(get("/datasnap/rest/DSAdmin/DescribeClass/METODOS").body)["result"][0];
    EXPECT_EQ(cls["ClassName"], "metodos");
    std::vector<std::string> names;
    for (const auto& m : cls["Methods"])
        names.push_back(m["MethodName"]);
    EXPECT_EQ(names, (std::vector<std::string>{"comando", "textoPadrao", "obtemLog", "listaOffline",
                                               "cadastraDigital", "excluiDigital", "excluiTodasDigitais",
                                               "cadastraTemplateDigital", "buscaIni", "atualizaIni",
                                               "configuraLinkProcessamento"}));

    struct Case {
        const char* method;
        std::vector<std::pair<std::string, std::string>> params;
    };
    // Name and type of each parameter in declared order, for the methods with the most varied
    // parameter lists.
    const Case cases[] = {
        {"metodos.comando",
         {{"numeroSerie", "string"},
          {"nRele", "integer"},
          {"releTempo", "integer"},
          {"texto", "string"},
          {"textoTempo", "integer"}}},
        {"metodos.listaOffline",
         {{"nsLeitor", "string"},
          {"numeroSerie", "string"},
          {"usuarioID", "string"},
          {"nRele", "integer"},
          {"releTempo", "integer"},
          {"texto", "string"},
          {"textoTempo", "integer"}}},
        {"metodos.cadastraDigital",
         {{"nsFinger", "string"},
          {"numeroSerie", "string"},
          {"usuarioID", "string"},
          {"idxDedo", "integer"}}},
        {"metodos.cadastraTemplateDigital", {{"template", "string"}}},
    };
    for (const auto& c : cases) {
        const Json m = Json::parse(
            get(std::string("/datasnap/rest/DSAdmin/DescribeMethod/") + c.method).body)["result"][0];
        std::vector<std::pair<std::string, std::string>> params;
        for (const auto& p : m["Parameters"])
            params.emplace_back(p["Name"], p["Type"]);
        EXPECT_EQ(params, c.params) << c.method;
    }
    // An unknown method or class in DSAdmin is an error, not an empty description.
    EXPECT_EQ(get("/datasnap/rest/DSAdmin/DescribeMethod/metodos.nada").status, 500);
    EXPECT_EQ(get("/datasnap/rest/DSAdmin/DescribeClass/outra").status, 500);
}

TEST_F(DataSnapTest, RefusedConnectionGetsAccessDeniedAndNoSession) {
    allowed = false;
    const WebReply refused = get("/datasnap/rest/metodos/comando/1");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, R"({"error":"Acesso negado"})");
    EXPECT_TRUE(pragmaOf(refused).empty());
    EXPECT_EQ(server.sessions().liveCount(), 0u);
    EXPECT_TRUE(ops.calls().empty());
}

namespace {

// The whole service as the program wires it, on a real listener: the /metodos/ routes with their
// own check, the DataSnap endpoint with the connection check over the allowed-client list.
struct DataSnapListenerTest : ::testing::Test {
    RecordingOperations ops;
    // Guards lista, because listener threads call permitido while the test body replaces the list
    // between cases.
    std::mutex listLock;
    std::vector<std::string> lista;
    bool permitido(const std::string& address) {
        std::lock_guard l(listLock);
        return clientePermitido(lista, address);
    }
    // Only the DataSnap server checks the list. TWebModule1 gets an always-true check and an empty
    // page, so the /metodos/ routes answer whatever the list says.
    DataSnapServer datasnap{ops, [this](const std::string& a) { return permitido(a); }};
    TWebModule1 module{ops, [](const std::string&) { return true; },
                       [](const WebRequest&) { return std::string(); }};
    HttpListener listener{[this](const WebRequest& r) { return module.handle(r); }};
    int port = 0;

    void SetUp() override {
        // Attaches the DataSnap server to the module, with no file dispatcher, before the listener
        // starts taking requests.
        module.defineServicos(&datasnap, nullptr);
        std::string error;
        // Port 0 lets the system choose a port; the chosen one is read back for the clients.
        ASSERT_TRUE(listener.start(0, error)) << error;
        port = listener.port();
    }

    // One request from a chosen loopback source address.
    std::optional<velmar::testing::RawResponse> from(const std::string& source, const std::string& target,
                                                     const std::string& extra = {}) {
        const bool v6 = source.find(':') != std::string::npos;
        velmar::testing::RawConnection c(v6 ? "::1" : "127.0.0.1", port, v6 ? std::string() : source);
        if (!c.connected())
            return std::nullopt;
        // Connection: close lets the response end with the connection, and readResponse waits at
        // most 20 seconds for it.
        c.send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra + "\r\n");
        return c.readResponse(std::chrono::seconds(20));
    }
};

} // namespace

TEST_F(DataSnapListenerTest, AllowedClientListDecidesWhoOpensASession) {
    struct Case {
        std::vector<std::string> lista;
        const char* source;
        bool accepted;
    };
    const Case cases[] = {
        {{}, "127.0.0.1", true},
        {{}, "127.0.0.2", true},
        {{}, "::1", true},
        {{"127.0.0.1"}, "127.0.0.1", true},
        {{"127.0.0.1"}, "::1", false},
        {{"127.0.0.1"}, "127.0.0.2", false},
        {{"127.0.0.1", "LOCALHOST"}, "::1", true},
        {{"127.0.0.2"}, "127.0.0.2", true},
        {{"127.0.0.2"}, "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard l(listLock);
            lista = c.lista;
        }
        // Closing every session first makes liveCount reflect only this case's request.
        datasnap.encerraSessoes();
        const auto reply = from(c.source, "/datasnap/rest/metodos/comando/1");
        ASSERT_TRUE(reply) << c.source;
        if (c.accepted) {
            EXPECT_EQ(reply->status, 200) << c.source;
            EXPECT_FALSE(sessionOf(reply->header("Pragma")).empty());
            EXPECT_EQ(datasnap.sessions().liveCount(), 1u);
        } else {
            EXPECT_EQ(reply->status, 403) << c.source;
            EXPECT_EQ(reply->body, R"({"error":"Acesso negado"})");
            EXPECT_EQ(reply->header("Pragma"), "");
            EXPECT_EQ(datasnap.sessions().liveCount(), 0u);
        }
        // The /metodos/ routes are not touched by the DataSnap connection check.
        const auto route = from(c.source, "/metodos/comando");
        ASSERT_TRUE(route);
        EXPECT_EQ(route->body, R"({"resultado":"OK"})") << c.source;
    }
}

TEST_F(DataSnapListenerTest, FiftyConcurrentClientsEachKeepTheirOwnSession) {
    constexpr int kClients = 50;
    constexpr int kCalls = 4;
    std::atomic<int> failures{0};
    std::mutex idsLock;
    std::set<std::string> ids;
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            // Each thread keeps its own client and sends its session back from the second call on.
            // A call that fails, lacks a session or gets a different session counts as a failure.
            velmar::testing::TestClient client("127.0.0.1", port);
            std::string session;
            for (int k = 0; k < kCalls; ++k) {
                velmar::testing::TestClient::Headers headers;
                if (!session.empty())
                    headers.emplace_back("Pragma", "dssession=" + session);
                const auto r = client.Get("/datasnap/rest/metodos/textoPadrao/" + std::to_string(i) + "/t" +
                                              std::to_string(k),
                                          headers);
                const std::string got = r ? sessionOf(r->header("Pragma")) : std::string();
                if (!r || r->status != 200 || got.empty() || (!session.empty() && got != session))
                    ++failures;
                session = got;
            }
            std::lock_guard l(idsLock);
            ids.insert(session);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // Fifty distinct final ids and fifty live sessions show that no client was handed another
    // client's session; all 50 times 4 calls must reach the operations.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kClients));
    EXPECT_EQ(datasnap.sessions().liveCount(), static_cast<std::size_t>(kClients));
    EXPECT_EQ(ops.calls().size(), static_cast<std::size_t>(kClients * kCalls));
}
