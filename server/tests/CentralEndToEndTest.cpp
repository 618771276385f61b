// The program end to end with the central server link on: started headless with simulated controllers
// and a test central server on loopback over TLS, with a private authority, the account password from
// the environment, and the link's own retry interval.
#include "ProgramProcess.h"
#include "testing/CentralTestServer.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"
#include "testing/TestPki.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using velmar::testing::CentralTestServer;
using velmar::testing::ProgramProcess;
using velmar::testing::waitUntil;

namespace {

// The account password the test central server expects. It reaches the program only through the
// environment variable set in SetUp, which lets the last checks of the reconnection test look for
// it in the program's output.
const std::string kSenha = "Cx7-e2e-central";
// Serial of the one simulated controller each test plugs. The central server's reply and callbacks
// address it by this value.
const std::string kA = "0000000000004321";

// SetUp builds the TLS central server, the authority file and config.ini before any program runs.
// start launches the program, startConnected also waits for registration, and TearDown stops the
// program before it clears the environment variable.
struct CentralEndToEnd : ::testing::Test {
    velmar::testing::TempFolder tmp{"central-e2e"};
    fs::path dir = tmp.path();
    // Its URL is still written as COMANDO_TECLADO, and the first test expects it as the first
    // parameter the program passes to comunicaCliente.
    velmar::testing::TestPage page; // must never be called: events go through the central server
    velmar::testing::TestPki pki;
    // Held by pointer because it can only be built in SetUp, from the certificate that pki issues
    // there.
    std::unique_ptr<CentralTestServer> central;
    // Both stay -1 until start reads them from the program; rest talks to port and sim talks to
    // simPort.
    int port = -1; // the ports the program reports it took
    int simPort = -1;
    std::unique_ptr<ProgramProcess> program;

    void SetUp() override {
        const velmar::testing::KeyAndCertificate kc = pki.issue("IP:127.0.0.1");
        central = std::make_unique<CentralTestServer>(kc.certificatePem, kc.keyPem);
        // The server compares the password it receives with this value. The reconnection test
        // reads the received password back from the DSAdmin.Connect calls.
        central->senhaEsperada(kSenha);
        fs::create_directories(dir / "VelmarSrv");
        const fs::path ca = dir / "ca.pem";
        // The authority certificate goes to the file that PXY_CA names, so the program can check
        // the central server's certificate without any system trust store.
        std::ofstream(ca) << pki.authorityPem();
        // The whole configuration exists before start. With it, the keypad event in the first test
        // goes to the central server and not to the page, and the central server's port is filled
        // in from the running test server.
        std::ofstream(dir / "VelmarSrv/config.ini")
            << "[CONFIG]\nCOMANDO_TECLADO=" << page.url()
            << "\nUSAR_PROXY=1\nFALA_SEMPRE_DIRETO=0\nSERVIDOR_PXY=127.0.0.1\nPORTA_PXY=" << central->port()
            << "\nPXY_CA=" << ca.string() << "\nCONEXAO_TIMEOUT=2000\nLEITURA_TIMEOUT=2000\n";
        // The child inherits the environment: the password never appears in config.ini.
        ::setenv("VELMARSRV_CENTRAL_PASSWORD", kSenha.c_str(), 1);
    }
    // Stopping comes first, so the child is gone before the variable is cleared. setenv changed
    // this test process's own environment, and later tests in the same binary would otherwise
    // inherit the password.
    void TearDown() override {
        stop();
        ::unsetenv("VELMARSRV_CENTRAL_PASSWORD");
    }
    // ASSERT_TRUE inside this void helper only returns from the helper. Callers continue, and
    // their next assertion reports the failure.
    void start() {
        program = std::make_unique<ProgramProcess>(ProgramProcess::simulatedArgs(dir.string()));
        ASSERT_TRUE(program->waitForSimulatedPorts(port, simPort)) << program->output() << program->errors();
    }
    // Returns at once when no program runs, so TearDown can call it after a test that never
    // started one or that already stopped it.
    void stop() {
        if (!program)
            return;
        // SIGTERM asks for an orderly end. Exit status 0 within 20 s is expected, and the captured
        // errors are shown otherwise.
        program->signal(SIGTERM);
        EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
        program.reset();
    }
    // Started, connected and registered with the central server.
    void startConnected() {
        start();
        // A TCallbackSM.registra call is counted as the sign that connection and registration have
        // both finished.
        ASSERT_TRUE(waitUntil([&] { return central->conta("TCallbackSM.registra") > 0; }, 15s))
            << program->output() << program->errors();
    }
    // On no answer, a marker string that carries the error is returned instead of throwing.
    // Equality checks then fail and print why.
    std::string rest(const std::string& path, const std::string& body) {
        velmar::testing::TestClient c("127.0.0.1", port);
        c.setTimeout(15s);
        auto res = c.Post(path, body, "application/x-www-form-urlencoded");
        if (!res)
            return "<no answer: " + res.error() + ">";
        return res->body;
    }
    // For example, resultado("OK") gives {"resultado":"OK"}, the wrapper that every /metodos
    // answer here uses.
    static std::string resultado(const std::string& text) { return "{\"resultado\":\"" + text + "\"}"; }
    // Only GET and POST are used here. An empty body gives null, and an unparsable one gives a
    // discarded value, because parse is called with exceptions off.
    json sim(const std::string& method, const std::string& path, const json& body = nullptr) {
        velmar::testing::TestClient c("127.0.0.1", simPort);
        velmar::testing::TestResult res =
            method == "GET" ? c.Get(path) : c.Post(path, body.dump(), "application/json");
        if (!res)
            return json{{"error", "no answer"}};
        return res->body.empty() ? json() : json::parse(res->body, nullptr, false);
    }
    // Every completed event record, as an integrator reads them: the array text stands unescaped
    // between the answer's fixed prefix and suffix.
    json eventos() {
        // Both dates are eight digits and span the years 2000 to 2100, which is wide enough to
        // include any record this test makes.
        const std::string corpo = rest("/metodos/obtemLog", "dataIni=01012000&dataFim=01012100");
        const std::string prefixo = "{\"resultado\":\"", sufixo = "\"}";
        // An answer without the wrapper, such as an error text or the no-answer marker, comes back
        // as a JSON string. is_array then fails and the caller's message shows the text.
        if (!corpo.starts_with(prefixo) || !corpo.ends_with(sufixo))
            return json(corpo);
        // For example, {"resultado":"[{...}]"} yields the text [{...}]. A parse failure gives a
        // discarded value, which also fails the caller's is_array check.
        return json::parse(corpo.substr(prefixo.size(), corpo.size() - prefixo.size() - sufixo.size()),
                           nullptr, false);
    }
    json controller(const std::string& serial) { return sim("GET", "/sim/controllers/" + serial); }
    // Polls through waitUntil until pred holds. The serial check keeps error objects and discarded
    // values away from pred.
    bool waitForController(const std::string& serial, const std::function<bool(const json&)>& pred,
                           std::chrono::milliseconds timeout = 10s) {
        return waitUntil(
            [&] {
                const json c = controller(serial);
                return c.is_object() && c.contains("serial") && pred(c);
            },
            timeout);
    }
    // Any display line counts, not only the first.
    static bool mostra(const json& c, const std::string& texto) {
        for (const auto& linha : c["display"])
            if (linha.get<std::string>().find(texto) != std::string::npos)
                return true;
        return false;
    }
    // For example, pulses [{relay:1},{relay:2},{relay:1}] gives 2 for relay 1 and 1 for relay 2.
    static int pulsos(const json& c, int relay) {
        int n = 0;
        for (const auto& p : c["pulses"])
            n += p["relay"] == relay ? 1 : 0;
        return n;
    }
    // The idle prompt on the display shows that the program has taken the controller, so later
    // commands can reach it.
    void plug(const std::string& serial) {
        const json r = sim("POST", "/sim/controllers", {{"serial", serial}});
        ASSERT_EQ(r.value("serial", ""), serial) << r.dump();
        ASSERT_TRUE(waitForController(serial, [](const json& c) { return mostra(c, "DIGITE SUA SENHA"); }))
            << controller(serial).dump() << program->output();
    }
};

} // namespace

TEST_F(CentralEndToEnd, KeypadCodeGoesThroughTheCentralServerAndItsReplyPulsesTheRelay) {
    // params[2] is the serial the program sent, so the command goes back to the controller where
    // the code was typed. The reply is the dumped object, wrapped as a JSON string value.
    central->respondeComunicaCliente([](const CentralTestServer::json& params) {
        // The reply text is the processing page's, passed on by the central server.
        return CentralTestServer::json(json{
            {"metodo", "comando"},
            {"numeroSerie", params[2]},
            {"nRele", 1},
            {"releTempo", 3},
            {"texto", "PELA CENTRAL"},
            {"txttempo", 3000}}.dump());
    });
    startConnected();
    plug(kA);
    // The # ends the code. The program forwards only the digits, "2468", as params[1] shows below.
    sim("POST", "/sim/controllers/" + kA + "/keys", {{"keys", "2468#"}});
    ASSERT_TRUE(waitUntil([&] { return central->conta("TCallbackSM.comunicaCliente") == 1; }))
        << program->output();
    // front() is the single call that the wait above counted.
    const auto chamada = central->chamadas("TCallbackSM.comunicaCliente").front();
    ASSERT_TRUE(chamada.params.is_array()) << chamada.params.dump();
    ASSERT_EQ(chamada.params.size(), 5u) << chamada.params.dump();
    EXPECT_EQ(chamada.params[0], page.url());
    EXPECT_EQ(chamada.params[1], "2468");
    EXPECT_EQ(chamada.params[2], kA);
    EXPECT_EQ(chamada.params[3], "teclado");
    EXPECT_EQ(chamada.params[4], true);
    EXPECT_TRUE(waitForController(kA,
                                  [](const json& c) {
                                      return c["pulses"].size() == 1 && c["pulses"][0]["relay"] == 1 &&
                                             c["pulses"][0]["time"] == 3 && mostra(c, "PELA CENTRAL");
                                  }))
        << controller(kA).dump() << program->output();
    EXPECT_TRUE(page.requests().empty()) << "the event also went straight to the processing page";
    // The event's record is completed with the reply that came through the central server.
    json registros;
    // The record is polled because its completion can come after the pulse. Only an array with
    // exactly one record passes.
    EXPECT_TRUE(waitUntil([&] {
        registros = eventos();
        return registros.is_array() && registros.size() == 1;
    })) << registros.dump();
    // Guarded so that the field checks do not read into a non-array or empty value after the
    // expectation above failed.
    if (registros.is_array() && registros.size() == 1) {
        EXPECT_EQ(registros[0].value("texto", ""), "PELA CENTRAL") << registros.dump();
        EXPECT_EQ(registros[0].value("nRele", -1), 1) << registros.dump();
        EXPECT_EQ(registros[0].value("nsPLC", ""), kA) << registros.dump();
        EXPECT_EQ(registros[0].value("usuarioID", ""), "2468") << registros.dump();
    }
}

TEST_F(CentralEndToEnd, CallbacksFromTheCentralServerAndHttpRequestsAreServedTogether) {
    startConnected();
    plug(kA);
    // A callback can only reach the program once the server holds the callback id that the program
    // registered.
    ASSERT_TRUE(waitUntil([&] { return !central->callbackRegistrado().empty(); }));
    constexpr int kRodadas = 4;
    for (int i = 0; i < kRodadas; ++i) {
        const std::string texto = "CALLBACK " + std::to_string(i);
        // Both tasks start together, so a callback from the central server and an HTTP command to
        // the program are in flight at the same time. Their by-reference captures of texto and i
        // stay valid because both futures are waited on within the round.
        auto callback = std::async(std::launch::async, [&] {
            return central->enviaCallback(CentralTestServer::json{{"metodo", "comando"},
                                                                  {"numeroSerie", kA},
                                                                  {"nRele", 2},
                                                                  {"releTempo", 3},
                                                                  {"texto", texto},
                                                                  {"txttempo", 0}},
                                          10s);
        });
        auto http = std::async(std::launch::async, [&] {
            return rest("/metodos/comando", "numeroSerie=" + kA + "&nRele=1&releTempo=4&texto=HTTP+" +
                                                std::to_string(i) + "&textoTempo=0");
        });
        // The wait is bounded, so a request that hangs ends the round with a message.
        ASSERT_EQ(callback.wait_for(15s), std::future_status::ready) << "the callback never returned";
        ASSERT_EQ(http.wait_for(15s), std::future_status::ready) << "the HTTP request never returned";
        const std::optional<CentralTestServer::json> resposta = callback.get();
        ASSERT_TRUE(resposta) << "no answer to the callback, round " << i;
        EXPECT_EQ(resposta->value("result", CentralTestServer::json()), "OK") << resposta->dump();
        EXPECT_EQ(http.get(), resultado("OK")) << "round " << i;
        // Each round adds one relay 1 pulse from HTTP and one relay 2 pulse from the callback.
        // After round 0 both counts are 1, and after round 3 both are 4.
        EXPECT_TRUE(waitForController(
            kA, [&](const json& c) { return pulsos(c, 1) == i + 1 && pulsos(c, 2) == i + 1; }))
            << "round " << i << ": " << controller(kA).dump();
    }
    // The text of a callback reaches the display too.
    EXPECT_EQ(central
                  ->enviaCallback(CentralTestServer::json{{"metodo", "textoPadrao"},
                                                          {"numeroSerie", kA},
                                                          {"texto", "TEXTO DA CENTRAL"}},
                                  10s)
                  .value_or(CentralTestServer::json())
                  .value("result", CentralTestServer::json()),
              "OK");
    // A textoPadrao callback answered OK must also show its text on the display.
    EXPECT_TRUE(waitForController(kA, [](const json& c) { return mostra(c, "TEXTO DA CENTRAL"); }))
        << controller(kA).dump();
}

TEST_F(CentralEndToEnd, RegistersTheDevicesAndReconnectsWithTheSameIdsAfterTheServerRestarts) {
    startConnected();
    // The first connection's calls are read before the restart, because limpa below erases them.
    const auto connect = central->chamadas("DSAdmin.Connect");
    ASSERT_FALSE(connect.empty());
    EXPECT_EQ(connect.front().params.value("password", ""), kSenha);
    // The client and callback ids are kept so the reconnection can be compared with them.
    const std::string clientId = connect.front().params.value("clientId", "");
    ASSERT_FALSE(clientId.empty());
    const auto registro = central->chamadas("DSAdmin.RegisterCallback");
    ASSERT_FALSE(registro.empty());
    const std::string callbackId = registro.front().params.value("callbackId", "");
    ASSERT_FALSE(callbackId.empty());
    EXPECT_EQ(registro.front().params.value("managerId", ""), clientId);

    plug(kA);
    ASSERT_TRUE(waitUntil([&] {
        // A registraOnline call whose first parameter is the serial shows that the controller was
        // announced to the central server.
        for (const auto& c : central->chamadas("TCallbackSM.registraOnline"))
            if (c.params.is_array() && !c.params.empty() && c.params[0] == kA)
                return true;
        return false;
    })) << program->output();

    // para stops the server and limpa clears its recorded calls, so every lookup below sees only
    // calls made after the restart. inicia starts it again.
    central->para();
    central->limpa();
    central->inicia();
    // The drop is seen at the next keep-alive at the latest, and the retry comes every 5 s.
    ASSERT_TRUE(waitUntil([&] { return central->conta("TCallbackSM.registra") > 0; }, 20s))
        << program->output() << program->errors();
    const auto connect2 = central->chamadas("DSAdmin.Connect");
    ASSERT_FALSE(connect2.empty());
    EXPECT_EQ(connect2.front().params.value("clientId", ""), clientId);
    EXPECT_EQ(connect2.front().params.value("password", ""), kSenha);
    const auto registro2 = central->chamadas("DSAdmin.RegisterCallback");
    ASSERT_FALSE(registro2.empty());
    EXPECT_EQ(registro2.front().params.value("callbackId", ""), callbackId);
    EXPECT_EQ(registro2.front().params.value("managerId", ""), clientId);
    // After limpa, the first registra call is the one made by the reconnection.
    const auto registra = central->chamadas("TCallbackSM.registra").front();
    ASSERT_TRUE(registra.params.is_array()) << registra.params.dump();
    // The serial ends with CR LF, and the ids from the first connection follow. The server
    // therefore sees the same client and callback again.
    EXPECT_EQ(registra.params, CentralTestServer::json::array({kA + "\r\n", clientId, callbackId}));
    EXPECT_TRUE(waitUntil([&] { return central->callbackRegistrado() == callbackId; }));
    // The operator log tells of the loss, and never shows the password.
    EXPECT_TRUE(program->waitForOutput("Verifique a internet", 5s)) << program->output();
    // Standard output and standard error are both searched.
    EXPECT_EQ(program->output().find(kSenha), std::string::npos) << "the password was logged";
    EXPECT_EQ(program->errors().find(kSenha), std::string::npos) << "the password was logged";

    // And the link works again: a callback reaches the controller.
    const auto resposta = central->enviaCallback(
        CentralTestServer::json{{"metodo", "comando"}, {"numeroSerie", kA}, {"nRele", 1}, {"releTempo", 3}},
        10s);
    // A callback answered after the restart shows the link carries traffic again, not just that it
    // registered.
    ASSERT_TRUE(resposta) << "no answer to the callback after the reconnection";
    EXPECT_EQ(resposta->value("result", CentralTestServer::json()), "OK") << resposta->dump();
    EXPECT_TRUE(waitForController(kA, [](const json& c) { return pulsos(c, 1) == 1; }))
        << controller(kA).dump();
}
