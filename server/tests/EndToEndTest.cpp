// The program end to end: started headless with simulated controllers, driven over HTTP like an
// integrator would, with a processing page of the test's own on loopback.
#include "FirstLineWatch.h"
#include "MetricsPage.h"
#include "ProgramProcess.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using velmar::testing::ProgramProcess;

namespace {

using velmar::testing::ScriptedReply;
using ProcessingPage = velmar::testing::TestPage;

// SetUp writes config.ini with COMANDO_TECLADO pointing at the test's own page, before any start.
// start and stop frame the program. rest, sim and metrics reach the two ports it reports.
struct EndToEnd : ::testing::Test {
    velmar::testing::TempFolder tmp{"e2e"};
    fs::path dir = tmp.path();
    ProcessingPage page;
    int port = -1; // the ports the program reports it took
    int simPort = -1;
    std::unique_ptr<ProgramProcess> program;

    void SetUp() override {
        fs::create_directories(dir / "VelmarSrv");
        std::ofstream(dir / "VelmarSrv/config.ini")
            << "[CONFIG]\nCOMANDO_TECLADO=" << page.url()
            << "\nUSAR_PROXY=0\nCONEXAO_TIMEOUT=1000\nLEITURA_TIMEOUT=1000\n";
    }
    // Stops a program that the test left running. stop does nothing when none is running.
    void TearDown() override { stop(); }
    void start() {
        program = std::make_unique<ProgramProcess>(ProgramProcess::simulatedArgs(dir.string()));
        ASSERT_TRUE(program->waitForSimulatedPorts(port, simPort)) << program->output() << program->errors();
    }
    void stop() {
        if (!program)
            return;
        program->signal(SIGTERM);
        EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
        program.reset();
    }
    // status is written only when an answer came. Callers that pass it start it at 0, so no answer
    // shows as 0.
    std::string rest(const std::string& path, const std::string& body, int* status = nullptr) {
        velmar::testing::TestClient c("127.0.0.1", port);
        auto res = c.Post(path, body, "application/x-www-form-urlencoded");
        if (!res)
            return "<no answer: " + res.error() + ">";
        if (status)
            *status = res->status;
        return res->body;
    }
    // The value is not URL-encoded, so callers pass plain text without &, + or %.
    std::string atualizaIni(const std::string& secao, const std::string& chave, const std::string& valor) {
        return rest("/metodos/atualizaIni", "secao=" + secao + "&identificador=" + chave + "&valor=" + valor);
    }
    // The file is read whole and in binary, so before-and-after comparisons see the exact bytes,
    // line endings included.
    std::string iniText() const {
        std::ifstream in(dir / "VelmarSrv/config.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string resultado(const std::string& text) { return "{\"resultado\":\"" + text + "\"}"; }
    json sim(const std::string& method, const std::string& path, const json& body = nullptr) {
        velmar::testing::TestClient c("127.0.0.1", simPort);
        // Any method other than GET, POST or PUT is sent as DELETE.
        velmar::testing::TestResult res = method == "GET"    ? c.Get(path)
                                          : method == "POST" ? c.Post(path, body.dump(), "application/json")
                                          : method == "PUT"  ? c.Put(path, body.dump(), "application/json")
                                                             : c.Delete(path);
        if (!res)
            return json{{"error", "no answer"}};
        return res->body.empty() ? json() : json::parse(res->body, nullptr, false);
    }
    // The figures page as a monitoring system scrapes it; status filled when given.
    std::string metrics(int* status = nullptr) {
        velmar::testing::TestClient c("127.0.0.1", port);
        auto res = c.Get("/metrics");
        if (!res)
            return "<no answer: " + res.error() + ">";
        if (status)
            *status = res->status;
        return res->body;
    }
    // The tests compare the value as a double, so integer counts such as 1 compare exactly.
    static double sample(const std::string& text, const std::string& series) {
        return velmar::testing::metricSample(text, series);
    }
    // Waits until the simulator shows what pred expects of one controller.
    bool waitForController(const std::string& serial, const std::function<bool(const json&)>& pred,
                           std::chrono::milliseconds timeout = 10s) {
        // Polls every 20 ms until the deadline. A reading that is not an object with a serial,
        // such as an error, counts as not yet.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const json c = sim("GET", "/sim/controllers/" + serial);
            if (c.is_object() && c.contains("serial") && pred(c))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void plug(const std::string& serial) {
        const json r = sim("POST", "/sim/controllers", {{"serial", serial}});
        ASSERT_EQ(r.value("serial", ""), serial) << r.dump();
        // Only the first display line is checked for the idle prompt.
        ASSERT_TRUE(waitForController(serial,
                                      [](const json& c) {
                                          return c["display"][0].get<std::string>().find(
                                                     "DIGITE SUA SENHA") != std::string::npos;
                                      }))
            << sim("GET", "/sim/controllers/" + serial).dump() << program->output();
    }
};

const std::string kA = "0000000000001234";
const std::string kB = "0000000000005678";

} // namespace

TEST_F(EndToEnd, PluggedControllersAreListedShowTheDefaultTextAndObeyComando) {
    start();
    plug(kA);
    plug(kB);
    // With two controllers plugged, the connection log line must appear within 5 s.
    EXPECT_TRUE(program->waitForOutput("> PLC CONECTADA", 5s));

    // In form encoding + decodes to a space, so the display must show "BEM VINDO".
    EXPECT_EQ(
        rest("/metodos/comando", "numeroSerie=" + kB + "&nRele=2&releTempo=300&texto=BEM+VINDO&textoTempo=0"),
        resultado("OK"));
    EXPECT_TRUE(waitForController(kB, [](const json& c) {
        return c["pulses"].size() == 1 && c["pulses"][0]["relay"] == 2 && c["pulses"][0]["time"] == 300 &&
               c["display"][0].get<std::string>().find("BEM VINDO") != std::string::npos;
    })) << sim("GET", "/sim/controllers/" + kB).dump();

    // the empty serial number selects the first plugged controller
    EXPECT_EQ(rest("/metodos/comando", "nRele=1&releTempo=5"), resultado("OK"));
    // The pulse lands on kA because kA was plugged before kB.
    EXPECT_TRUE(waitForController(kA, [](const json& c) { return c["pulses"].size() == 1; }));
    EXPECT_EQ(rest("/metodos/comando", "numeroSerie=999&nRele=1"),
              resultado("NUMERO DE SERIE NAO ENCONTRADO"));

    // Unplugging on the simulator must produce the disconnection log line.
    sim("DELETE", "/sim/controllers/" + kA);
    EXPECT_TRUE(program->waitForOutput("> PLC DESCONECTADA", 5s)) << program->output();
}

TEST_F(EndToEnd, RouteEdgeCases) {
    start();
    plug(kA);
    int status = 0;
    // fields in the query string are not read: the command goes to the first controller, relay 0
    velmar::testing::TestClient c("127.0.0.1", port);
    // The body is empty, so no form field is given at all.
    auto res = c.Post("/metodos/comando?nRele=1&releTempo=9", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, resultado("OK"));
    // Route and field names in upper case are still accepted. This command's 7 is the pulse
    // checked below.
    EXPECT_EQ(rest("/metodos/COMANDO", "NUMEROSERIE=" + kA + "&NRELE=1&RELETEMPO=7"), resultado("OK"));
    // A non-numeric relay still answers OK but adds no pulse, as the single pulse checked below
    // shows.
    EXPECT_EQ(rest("/metodos/comando", "numeroSerie=" + kA + "&nRele=um&releTempo=7"), resultado("OK"));
    EXPECT_TRUE(waitForController(kA, [](const json& c) { return c["pulses"].size() >= 1; }));
    // The sleep lets any later pulse arrive, so that exactly one can be counted.
    std::this_thread::sleep_for(300ms);
    const json a = sim("GET", "/sim/controllers/" + kA);
    ASSERT_EQ(a["pulses"].size(), 1u) << a.dump(); // relay 0 pulses nothing
    EXPECT_EQ(a["pulses"][0]["time"], 7);

    EXPECT_EQ(rest("/metodos/excluiDigital", "usuarioID=1&idxDedo=x"), resultado("VALOR INTEIRO INVALIDO"));
    EXPECT_EQ(rest("/metodos/cadastraDigital", "usuarioID=1"), resultado("VALOR INTEIRO INVALIDO"));
    // A date with slashes is refused.
    EXPECT_EQ(rest("/metodos/obtemLog", "dataIni=01/01/2026&dataFim=02012026"), resultado("DATA INVALIDA"));
    const std::string log = rest("/metodos/obtemLog", "dataIni=01012000&dataFim=02012000");
    // A valid range with no records gives an empty array inside the wrapper.
    EXPECT_EQ(log, resultado("[]"));

    // %22 decodes to a double quote. buscaIni then returns the quotes inside the wrapper without
    // escaping them.
    EXPECT_EQ(rest("/metodos/textoPadrao", "numeroSerie=" + kA + "&texto=say+%22hi%22"), resultado("OK"));
    EXPECT_EQ(rest("/metodos/buscaIni", "secao=" + kA + "&identificador=TEXTO_PADRAO"),
              resultado("say \"hi\""));

    // Only the status is checked: a trailing slash on the route answers 302.
    rest("/metodos/comando/", "", &status);
    EXPECT_EQ(status, 302);
}

TEST_F(EndToEnd, KeypadCodeReachesTheProcessingPageAndItsReplyOpensTheDoor) {
    // The page's reply commands relay 1 on kA and shows its text for 3000.
    page.reply(ScriptedReply{200, R"({"metodo":"comando","numeroSerie":")" + kA +
                                      R"(","nRele":1,"releTempo":3,"texto":"BEM VINDO","txttempo":3000})"});
    start();
    plug(kA);
    sim("POST", "/sim/controllers/" + kA + "/keys", {{"keys", "1234#"}});
    ASSERT_TRUE(page.waitForRequests(1, 10s)) << program->output();
    const auto request = page.requests().front();
    EXPECT_EQ(request.method, "POST");
    // The form body names the code, the serial as nsLeitor and the device.
    EXPECT_EQ(request.body, "info=1234&nsLeitor=" + kA + "&dispositivo=teclado");
    // The text shows for 3 s only: looked for among what the first line has shown.
    velmar::testing::FirstLineWatch firstLine;
    bool welcomed = false;
    EXPECT_TRUE(waitForController(kA, [&](const json& c) {
        welcomed = welcomed || firstLine.shownSince(c, "BEM VINDO");
        return welcomed && c["pulses"].size() == 1 && c["pulses"][0]["relay"] == 1;
    })) << sim("GET", "/sim/controllers/" + kA).dump();
}

using velmar::testing::promtoolVerdict;

TEST_F(EndToEnd, MetricsPagePassesPromtoolAndCountsAKeypadEventDecidedByThePageThenOneDecidedOffline) {
    page.reply(ScriptedReply{200, R"({"metodo":"comando","numeroSerie":")" + kA +
                                      R"(","nRele":1,"releTempo":3,"texto":"BEM VINDO","txttempo":3000})"});
    start();
    plug(kA);
    const std::string before = metrics();
    // Both counters start at zero once a controller is plugged, so each later value counts only
    // this test's events.
    EXPECT_EQ(sample(before, "velmarsrv_events_forwarded_total{to=\"page\"}"), 0) << before;
    EXPECT_EQ(sample(before, "velmarsrv_events_decided_total{by=\"offline\"}"), 0) << before;

    sim("POST", "/sim/controllers/" + kA + "/keys", {{"keys", "1234#"}});
    std::string text;
    ASSERT_TRUE(velmar::testing::waitUntil([&] {
        text = metrics();
        return sample(text, "velmarsrv_events_decided_total{by=\"page\"}") == 1;
    })) << text
        << program->output();
    // The page fails: the next event is decided from the offline list.
    page.reply(ScriptedReply{500, "falhou"});
    sim("POST", "/sim/controllers/" + kA + "/keys", {{"keys", "5678#"}});
    ASSERT_TRUE(velmar::testing::waitUntil([&] {
        text = metrics();
        return sample(text, "velmarsrv_events_decided_total{by=\"offline\"}") == 1;
    })) << text
        << program->output();

    int status = 0;
    text = metrics(&status);
    EXPECT_EQ(status, 200);
    struct Expected {
        const char* series;
        double value;
    };
    // Both events were forwarded to the page, so the forwarded count and duration count are 2
    // each. Only the first event was decided by the page, and the central link stays unused
    // because USAR_PROXY is 0.
    const Expected exact[] = {
        {"velmarsrv_events_forwarded_total{to=\"page\"}", 2},
        {"velmarsrv_events_forwarded_total{to=\"central\"}", 0},
        {"velmarsrv_events_decided_total{by=\"page\"}", 1},
        {"velmarsrv_events_decided_total{by=\"central\"}", 0},
        {"velmarsrv_forwarding_duration_seconds_count{to=\"page\"}", 2},
        {"velmarsrv_controllers_connected", 1},
        {"velmarsrv_central_link_in_use", 0},
        {"velmarsrv_central_link_up", 0},
        {"velmarsrv_record_write_failures_total", 0},
        {"velmarsrv_queue_items{queue=\"forwarding_page\"}", 0},
    };
    for (const auto& e : exact)
        EXPECT_EQ(sample(text, e.series), e.value) << e.series << "\n" << text;
    const char* positive[] = {
        "velmarsrv_http_requests_total{route=\"metrics\",status=\"200\"}",
        "velmarsrv_process_resident_memory_bytes",
        "velmarsrv_process_open_fds",
        "velmarsrv_process_threads",
        "velmarsrv_process_start_time_seconds",
    };
    for (const char* series : positive)
        EXPECT_GT(sample(text, series), 0) << series << "\n" << text;
    // Its value changes with traffic, so only a sample of zero or more is required.
    EXPECT_GE(sample(text, "velmarsrv_controller_queue_items{controller=\"" + kA + "\"}"), 0) << text;
    // An empty verdict means promtool accepted the page text.
    EXPECT_EQ(promtoolVerdict(text, dir), "") << text;
}

TEST_F(EndToEnd, RemoteSettings) {
    ProcessingPage other;
    other.reply(ScriptedReply{200, "{}"});
    ProcessingPage missing;
    missing.reply(ScriptedReply{404, "not here"});
    start();
    plug(kA);
    const auto ini = [&](const std::string& key, const std::string& value) {
        return rest("/metodos/atualizaIni", "secao=CONFIG&identificador=" + key + "&valor=" + value);
    };
    EXPECT_EQ(ini("CACHE", "abc"), resultado("VALOR INTEIRO INVALIDO"));
    EXPECT_EQ(ini("CACHE", "7"), resultado("OK"));
    // After 7 was accepted, the value reads back as 2. The padded section " CONFIG " still finds
    // CONFIG.
    EXPECT_EQ(rest("/metodos/buscaIni", "secao=+CONFIG+&identificador=CACHE"), resultado("2"));
    EXPECT_EQ(rest("/metodos/buscaIni", "secao=CONFIG&identificador=NADA"), resultado("ident nao existe"));
    EXPECT_EQ(rest("/metodos/buscaIni", "secao=NADA&identificador=X"), resultado("secao nao existe"));
    EXPECT_EQ(ini("CACHE", ""), resultado("valor invalido"));

    // an unreachable page and a 404 page are refused: events keep going to the current page
    EXPECT_EQ(ini("COMANDO_TECLADO", "http://127.0.0.1:1/nada"), resultado("URL INVALIDA"));
    EXPECT_EQ(rest("/metodos/configuraLinkProcessamento", "link=" + missing.url()),
              resultado("URL INVALIDA"));

    // Once the program switches to GET, the event travels in the query string, with the serial as
    // ns and a trailing &.
    EXPECT_EQ(ini("USAR_METODO_POST", "0"), resultado("OK"));
    sim("POST", "/sim/controllers/" + kA + "/keys", {{"keys", "42#"}});
    ASSERT_TRUE(page.waitForRequests(1, 10s)) << program->output();
    EXPECT_EQ(page.requests().back().method, "GET");
    EXPECT_EQ(page.requests().back().target, "/proc?info=42&ns=" + kA + "&dispositivo=teclado&");

    EXPECT_EQ(rest("/metodos/configuraLinkProcessamento", "link=" + other.url()), resultado("OK"));
    sim("POST", "/sim/controllers/" + kA + "/keys", {{"keys", "7#"}});
    // Setting the link makes one checking GET, and the event makes the second request.
    EXPECT_TRUE(other.waitForRequests(2, 10s)); // the check's GET, then the event
    // The first page keeps only its one earlier request.
    EXPECT_EQ(page.requests().size(), 1u);
}

TEST_F(EndToEnd, RelayTimesThatTheControllerCannotTakeNeverOpenTheDoorLonger) {
    struct Case {
        int releTempo;
        std::optional<int> pulse; // none: the relay is not touched
        std::string logged;
    };
    // A time of 0 or below leaves the relay untouched and is logged. 600000 is cut to 65535 and
    // logged. Times within range pass unchanged.
    const std::vector<Case> cases = {
        {-5, std::nullopt, "releTempo -5: rele 1 nao acionado"},
        {-1, std::nullopt, "releTempo -1: rele 1 nao acionado"},
        {0, std::nullopt, "releTempo 0: rele 1 nao acionado"},
        {600000, 65535, "releTempo 600000 limitado a 65535"},
        {65535, 65535, ""},
        {3, 3, ""},
    };
    // The processing page answers the code typed, which names the case.
    page.reply([cases](const velmar::testing::RecordedRequest& r) {
        // The code typed is the case index. For example, keys "3#" give the body "info=3&...", so
        // i is 3.
        const auto at = r.body.find("info=");
        const std::size_t i = std::stoul(r.body.substr(at + 5, r.body.find('&', at) - at - 5));
        return ScriptedReply{200, json{{"metodo", "comando"},
                                       {"numeroSerie", kA},
                                       {"nRele", 1},
                                       {"releTempo", cases[i].releTempo},
                                       {"texto", "PAGINA " + std::to_string(i)},
                                       {"txttempo", 0}}
                                      .dump()};
    });
    start();
    plug(kA);
    using Caminho = std::function<void(std::size_t i, const std::string& marca)>;
    // REST, the datasnap GET route and the page's keypad reply each run the six cases, for 18 runs
    // in all.
    const std::vector<std::pair<std::string, Caminho>> caminhos = {
        {"REST",
         [&](std::size_t i, const std::string& marca) {
             EXPECT_EQ(rest("/metodos/comando", "numeroSerie=" + kA + "&nRele=1&releTempo=" +
                                                    std::to_string(cases[i].releTempo) + "&texto=" + marca),
                       resultado("OK"));
         }},
        {"DATASNAP",
         [&](std::size_t i, const std::string& marca) {
             velmar::testing::TestClient c("127.0.0.1", port);
             // The path segments are serial, relay, time, text and text time.
             const auto r = c.Get("/datasnap/rest/metodos/comando/" + kA + "/1/" +
                                  std::to_string(cases[i].releTempo) + "/" + marca + "/0");
             ASSERT_TRUE(r) << r.error();
             EXPECT_EQ(r->body, R"({"result":["OK"]})");
         }},
        {"PAGINA",
         [&](std::size_t i, const std::string&) {
             // The page's reply, not a mark, shows "PAGINA i" on the display.
             sim("POST", "/sim/controllers/" + kA + "/keys", {{"keys", std::to_string(i) + "#"}});
         }},
    };
    for (const auto& [nome, envia] : caminhos)
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(nome + " releTempo " + std::to_string(c.releTempo));
            const std::string marca = nome + "-" + std::to_string(i);
            // The pulse count before sending, so that only pulses added by this case are compared.
            const std::size_t antes = sim("GET", "/sim/controllers/" + kA)["pulses"].size();
            // The page path takes no mark because its display text comes from the page's reply.
            envia(i, nome == "PAGINA" ? std::string() : marca);
            // The text follows the pulse on the controller's queue: once it shows, the pulse is out.
            ASSERT_TRUE(waitForController(kA, [&](const json& ctl) {
                return ctl["display"][0].get<std::string>().find(
                           nome == "PAGINA" ? "PAGINA " + std::to_string(i) : marca) != std::string::npos;
            })) << program->output();
            const json pulses = sim("GET", "/sim/controllers/" + kA)["pulses"];
            std::vector<int> tempos;
            // Collects only the times added after antes. For example, a refused case leaves the
            // list empty.
            for (std::size_t p = antes; p < pulses.size(); ++p)
                tempos.push_back(pulses[p]["time"].get<int>());
            EXPECT_EQ(tempos, c.pulse ? std::vector<int>{*c.pulse} : std::vector<int>{}) << pulses.dump();
            if (!c.logged.empty()) {
                // Only clamped or refused cases log a line, and it must appear within 5 s.
                EXPECT_TRUE(program->waitForOutput(kA + "> " + c.logged, 5s));
            }
        }
}

TEST_F(EndToEnd, TheSettingsPasswordIsNeitherHandedOutNorStoredInClear) {
    start();
    // Four characters are refused before anything is written.
    EXPECT_EQ(atualizaIni("PROTECAO", "SENHA_CONFIG", "abcd"), resultado("valor invalido")) << "too short";
    EXPECT_EQ(atualizaIni("PROTECAO", "SENHA_CONFIG", "Nova-Senha-77"), resultado("OK"));
    const std::string depois = iniText();
    EXPECT_EQ(depois.find("Nova-Senha-77"), std::string::npos);
    // The stored value must be an argon2id hash string, and the clear text must not appear in the
    // file.
    EXPECT_NE(depois.find("SENHA_CONFIG=$argon2id$"), std::string::npos) << depois;
    // Both letter cases are tried, and both routes must return an empty value.
    for (const auto& [secao, chave] : std::vector<std::pair<std::string, std::string>>{
             {"PROTECAO", "SENHA_CONFIG"}, {"protecao", "senha_config"}}) {
        EXPECT_EQ(rest("/metodos/buscaIni", "secao=" + secao + "&identificador=" + chave), resultado(""));
        velmar::testing::TestClient c("127.0.0.1", port);
        const auto r = c.Get("/datasnap/rest/metodos/buscaIni/" + secao + "/" + chave);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, R"({"result":[""]})");
    }
    // The password must not appear in the program's output either.
    EXPECT_EQ(program->output().find("Nova-Senha-77"), std::string::npos);
}

TEST_F(EndToEnd, AtualizaIniChecksBeforeItWrites) {
    start();
    struct Case {
        const char* secao;
        const char* chave;
        const char* valor;
    };
    // Each of these must be refused with the file left byte for byte unchanged. This covers zero,
    // negative, non-numeric and out-of-range values, and lower-case names.
    const Case recusados[] = {
        {"CONFIG", "CONEXAO_TIMEOUT", "abc"}, {"CONFIG", "LEITURA_TIMEOUT", "-5"},
        {"CONFIG", "LEITURA_TIMEOUT", "0"},   {"CONFIG", "CONEXAO_TIMEOUT", "600001"},
        {"config", "leitura_timeout", "-5"},  {"CONFIG", "PORTA_TCP", "0"},
        {"CONFIG", "PORTA_TCP", "65536"},     {"CONFIG", "PORTA_TCP", "http"},
        {"CONFIG", "CACHE", "abc"},
    };
    for (const Case& c : recusados) {
        const std::string antes = iniText();
        EXPECT_EQ(atualizaIni(c.secao, c.chave, c.valor), resultado("VALOR INTEIRO INVALIDO"))
            << c.chave << "=" << c.valor;
        EXPECT_EQ(iniText(), antes) << c.chave << "=" << c.valor;
    }
    // The bounds themselves are accepted: 600000, 1 and 65535.
    EXPECT_EQ(atualizaIni("CONFIG", "LEITURA_TIMEOUT", "600000"), resultado("OK"));
    EXPECT_EQ(atualizaIni("CONFIG", "CONEXAO_TIMEOUT", "1"), resultado("OK"));
    EXPECT_EQ(atualizaIni("CONFIG", "PORTA_TCP", "65535"), resultado("OK"));
    EXPECT_EQ(rest("/metodos/buscaIni", "secao=CONFIG&identificador=LEITURA_TIMEOUT"), resultado("600000"));
}

TEST_F(EndToEnd, ADefaultMessageCannotForgeLogLines) {
    start();
    plug(kA);
    // %0D%0A is CR LF, followed by text shaped like a log line's date prefix.
    EXPECT_EQ(rest("/metodos/textoPadrao",
                   "numeroSerie=" + kA + "&texto=A%0D%0A99+-01%2F01%2F26+00%3A00%3A00+-+forjada"),
              resultado("OK"));
    // The log writes the CR LF as the escaped text \x0D\x0A, so the forged part stays on the same
    // line.
    ASSERT_TRUE(program->waitForOutput("Msg PadraoA\\x0D\\x0A99 -01/01/26 00:00:00 - forjada", 10s))
        << program->output();
    // No line may start with the forged prefix.
    EXPECT_EQ(program->output().find("\n99 -01/01/26"), std::string::npos);
}

TEST_F(EndToEnd, SecondInstanceOnTheSameFolderEndsAndPortInUseKeepsRunning) {
    start();
    // Same data folder: the second program must exit with a non-zero status and report that one is
    // already running.
    ProgramProcess second({"--headless", "--simulate", "--sim-port", "0", "--data-dir", dir.string()});
    EXPECT_NE(second.waitForExit(20s), 0);
    EXPECT_NE(second.errors().find("already running"), std::string::npos) << second.errors();

    // a second program on another data folder but the same HTTP port
    const fs::path otherDir = dir / "other";
    fs::create_directories(otherDir / "VelmarSrv");
    // Only PORTA_TCP is set, to the port the first program took, so the third program's HTTP port
    // is in use.
    std::ofstream(otherDir / "VelmarSrv/config.ini") << "[CONFIG]\nPORTA_TCP=" << port << "\n";
    ProgramProcess third({"--headless", "--simulate", "--sim-port", "0", "--data-dir", otherDir.string()});
    // The port conflict is reported, but the program keeps running, as its simulator line shows
    // next.
    EXPECT_TRUE(third.waitForOutput("PORTA EM USO!", 30s)) << third.output() << third.errors();
    EXPECT_NE(third.errors().find("a porta " + std::to_string(port)), std::string::npos) << third.errors();
    EXPECT_TRUE(third.waitForOutput("Simulador em", 10s)); // still up
    third.signal(SIGTERM);
    EXPECT_EQ(third.waitForExit(20s), 0);
    // and the first one still answers
    EXPECT_EQ(rest("/metodos/comando", "numeroSerie=x"), resultado("NUMERO DE SERIE NAO ENCONTRADO"));
}

TEST_F(EndToEnd, ManyConcurrentClients) {
    start();
    plug(kA);
    // Atomic because all 64 threads increment it.
    std::atomic<int> good{0};
    {
        // jthreads join when this block ends, so good is final before it is read.
        std::vector<std::jthread> clients;
        for (int i = 0; i < 64; ++i)
            clients.emplace_back([&, i] {
                velmar::testing::TestClient c("127.0.0.1", port);
                c.setTimeout(30s);
                // Odd i addresses the plugged controller and expects OK. Even i uses serial "0"
                // and expects not found, so 32 clients take each path.
                const std::string serial = i % 2 ? kA : "0";
                auto res = c.Post("/metodos/comando", "numeroSerie=" + serial + "&texto=" + std::to_string(i),
                                  "application/x-www-form-urlencoded");
                const std::string expected =
                    i % 2 ? resultado("OK") : resultado("NUMERO DE SERIE NAO ENCONTRADO");
                if (res && res->status == 200 && res->body == expected)
                    ++good;
            });
    }
    // All 64 clients must get status 200 and the body their serial calls for.
    EXPECT_EQ(good.load(), 64);
}
