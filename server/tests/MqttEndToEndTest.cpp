// The program on a real MQTT broker: started headless with simulated controllers and [MQTT] set, its
// status, a plugged controller and a keypad code arrive at a subscriber; a stopped program says offline,
// a killed one is declared offline by its last will.
#include "MetricsPage.h"
#include "MosquittoBroker.h"
#include "ProgramProcess.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using velmar::testing::MosquittoBroker;
using velmar::testing::ProgramProcess;
using velmar::testing::Subscriber;

// One controller serial used throughout, both in simulator paths and in topic names.
const std::string kPlc = "0000000000001234";

// Members are destroyed in reverse order, so the program goes before the broker, the page and the
// temp folder it uses.
struct MqttEndToEnd : ::testing::Test {
    velmar::testing::TempFolder tmp{"e2e-mqtt"};
    fs::path dir = tmp.path();
    velmar::testing::TestPage page;
    MosquittoBroker broker;
    std::unique_ptr<ProgramProcess> program;
    int simPort = -1;

    // Only writes the config, with METODOS=0. Tests call start() themselves, so a subscriber can
    // be in place first.
    void SetUp() override { configura(false); }
    // An empty pasta means the fixture's own dir. Calling it again overwrites config.ini; the
    // METODOS loop and the two-program test rely on this.
    void configura(bool metodos, const fs::path& pasta = {}, const std::string& prefixo = "predio/portaria") {
        const fs::path d = pasta.empty() ? dir : pasta;
        fs::create_directories(d / "VelmarSrv");
        // COMANDO_TECLADO points the program at the test page, which receives the forwarded keypad
        // codes.
        std::ofstream(d / "VelmarSrv/config.ini")
            << "[CONFIG]\nCOMANDO_TECLADO=" << page.url()
            << "\nUSAR_PROXY=0\nCONEXAO_TIMEOUT=1000\nLEITURA_TIMEOUT=1000\n"
            << "[MQTT]\nURL=" << broker.url() << "\nPREFIXO=" << prefixo << "\nMETODOS=" << (metodos ? 1 : 0)
            << "\n";
    }
    // Static, so it can start programs on other folders, as the two-program test does.
    static std::unique_ptr<ProgramProcess> launch(const fs::path& pasta) {
        return std::make_unique<ProgramProcess>(std::vector<std::string>{
            "--headless", "--simulate", "--http-port", "0", "--sim-port", "0", "--data-dir", pasta.string()});
    }
    void start() {
        program = launch(dir);
        // A positive simulator port is taken as the sign that start-up finished. An ASSERT here
        // returns only from start().
        simPort = program->simulatorPort();
        ASSERT_GT(simPort, 0) << program->output() << program->errors();
    }
    static json simGet(int port, const std::string& path) {
        velmar::testing::TestClient c("127.0.0.1", port);
        auto res = c.Get(path);
        // The parse is told not to throw, so a body that is not JSON gives a discarded value
        // instead of an exception. No answer at all gives an object with "error".
        return res ? json::parse(res->body, nullptr, false) : json{{"error", "no answer"}};
    }
    json simGet(const std::string& path) { return simGet(simPort, path); }
    static json sim(int port, const std::string& path, const json& body) {
        velmar::testing::TestClient c("127.0.0.1", port);
        auto res = c.Post(path, body.dump(), "application/json");
        return res ? json::parse(res->body, nullptr, false) : json{{"error", "no answer"}};
    }
    json sim(const std::string& path, const json& body) { return sim(simPort, path, body); }
    // The running program's figures page.
    std::string metrics() {
        velmar::testing::TestClient c("127.0.0.1", program->httpPort());
        auto res = c.Get("/metrics");
        return res ? res->body : "<no answer>";
    }
    // Returns -1 when the series is absent, which fails both the ">= 200" and the "== 0" checks.
    static double outbox(const std::string& figures) {
        return velmar::testing::metricSample(figures, "velmarsrv_queue_items{queue=\"mqtt_outbox\"}");
    }
    // The relay pulses the simulated controller has made.
    static std::size_t pulsos(int port) {
        const json c = simGet(port, "/sim/controllers/" + kPlc);
        // No "pulses" key counts as zero pulses.
        return c.contains("pulses") ? c["pulses"].size() : 0;
    }
};

TEST_F(MqttEndToEnd, StatusDevicesAndEventsReachASubscriberAndAStoppedProgramSaysOffline) {
    // Subscribed before start so that the first "online" is not missed.
    Subscriber sub(broker.port(), "predio/portaria/#");
    start();
    ASSERT_TRUE(program->waitForOutput("MQTT conectado", 30s)) << program->output();
    const auto online = sub.waitFor("predio/portaria/status", 1);
    ASSERT_EQ(online.size(), 1u) << program->output();
    EXPECT_EQ(online[0].payload, "online");

    // The simulator echoes the serial back when the controller is created.
    ASSERT_EQ(sim("/sim/controllers", {{"serial", kPlc}}).value("serial", ""), kPlc);
    const auto plugado = sub.waitFor("predio/portaria/dispositivos/" + kPlc, 1);
    ASSERT_EQ(plugado.size(), 1u) << program->output();
    EXPECT_EQ(json::parse(plugado[0].payload),
              (json{{"tipo", "plc"}, {"numeroSerie", kPlc}, {"conectado", true}}));

    // The reply is scripted before the keypress, so the program's forward gets this command back.
    page.reply({200, json{{"metodo", "comando"},
                          {"numeroSerie", kPlc},
                          {"nRele", 1},
                          {"releTempo", 2},
                          {"texto", "BEM VINDO"},
                          {"txttempo", 2000}}
                         .dump()});
    // "#" ends the code, so the event's text is "1234".
    sim("/sim/controllers/" + kPlc + "/keys", {{"keys", "1234#"}});
    const auto eventos = sub.waitFor("predio/portaria/eventos/" + kPlc, 1);
    ASSERT_EQ(eventos.size(), 1u) << program->output();
    const json e = json::parse(eventos[0].payload);
    EXPECT_GT(e["idLog"].get<int>(), 0);
    EXPECT_EQ(e["numeroSerie"], kPlc);
    EXPECT_EQ(e["dispositivo"], "teclado");
    EXPECT_EQ(e["texto"], "1234");
    // The page's reply decides it: the same record, what was done.
    const auto decisoes = sub.waitFor("predio/portaria/decisoes/" + kPlc, 1);
    ASSERT_EQ(decisoes.size(), 1u) << program->output();
    const json d = json::parse(decisoes[0].payload);
    // The decision carries the same idLog as the event it answers.
    EXPECT_EQ(d["idLog"], e["idLog"]);
    EXPECT_EQ(d["origem"], "pagina");
    EXPECT_EQ(d["metodo"], "comando");
    EXPECT_EQ(d["nsPLC"], kPlc);
    EXPECT_EQ(d["nRele"], 1);
    EXPECT_EQ(d["texto"], "BEM VINDO");
    EXPECT_EQ(d["resultado"], "OK");

    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
    // The last word on the status is offline, said by the program (QoS 1 may bring a message twice, and
    // the broker adds the last will when the connection closes before it has read the goodbye).
    std::vector<velmar::testing::ReceivedMessage> status;
    // Re-reads everything received so far, with no wait, until there are at least two status
    // messages and the last is offline.
    const bool offline = velmar::testing::waitUntil(
        [&] {
            status = sub.waitFor("predio/portaria/status", 2, 0ms);
            return status.size() >= 2 && status.back().payload == "offline";
        },
        20s);
    // On failure, lists every status payload that arrived.
    EXPECT_TRUE(offline) << [&] {
        std::string t;
        for (const auto& m : status)
            t += m.payload + " ";
        return t;
    }();
    EXPECT_EQ(status.front().payload, "online");
}

TEST_F(MqttEndToEnd, AKilledProgramIsDeclaredOfflineByItsLastWill) {
    Subscriber sub(broker.port(), "predio/portaria/status");
    start();
    ASSERT_EQ(sub.waitFor("predio/portaria/status", 1).size(), 1u) << program->output();
    // SIGKILL gives the program no chance to say goodbye, so the broker's last will is the only
    // "offline" expected.
    program->signal(SIGKILL);
    program->waitForExit(20s);
    const auto status = sub.waitFor("predio/portaria/status", 2);
    // Exactly two: the first online, then the will.
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[1].payload, "offline");
}

// [MQTT] changed through atualizaIni while the program runs: another prefix connects anew under it, an
// empty URL switches the bridge off.
TEST_F(MqttEndToEnd, ChangingTheSectionThroughAtualizaIniConnectsAnewAndAnEmptyUrlStopsTheBridge) {
    Subscriber sub(broker.port(), "predio/#");
    start();
    ASSERT_TRUE(program->waitForOutput("MQTT conectado", 30s)) << program->output();
    const int port = program->httpPort();
    // Changes one key of [MQTT] through the plain HTTP port while the program runs.
    const auto atualizaIni = [&](const std::string& chave, const std::string& valor) {
        velmar::testing::TestClient c("127.0.0.1", port);
        auto res = c.Post("/metodos/atualizaIni", "secao=MQTT&identificador=" + chave + "&valor=" + valor,
                          "application/x-www-form-urlencoded");
        return res ? res->body : "<no answer>";
    };
    EXPECT_EQ(atualizaIni("PREFIXO", "predio/recepcao"), R"({"resultado":"OK"})");
    const auto novo = sub.waitFor("predio/recepcao/status", 1);
    ASSERT_EQ(novo.size(), 1u) << program->output();
    EXPECT_EQ(novo[0].payload, "online");
    // The old prefix's last status word is offline.
    EXPECT_EQ(sub.waitFor("predio/portaria/status", 2).back().payload, "offline");

    EXPECT_EQ(atualizaIni("URL", ""), R"({"resultado":"OK"})");
    // An empty URL takes the bridge down, and its last word under the current prefix is offline.
    EXPECT_EQ(sub.waitFor("predio/recepcao/status", 2).back().payload, "offline");
    EXPECT_TRUE(program->waitForOutput("MQTT desligado", 20s)) << program->output();
    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
}

// With METODOS=1 a request on metodos/comando pulses the relay and is answered with its id; a bad
// request gets its failure word. Without it requests are not taken at all.
TEST_F(MqttEndToEnd, RequestsOnMetodosAreCalledThroughTheOperationTableOnlyWhenEnabled) {
    // Runs disabled first, then enabled. Each pass rewrites config.ini, subscribes anew and starts
    // a fresh program.
    for (const bool metodos : {false, true}) {
        // The failure message shows which pass failed.
        SCOPED_TRACE(metodos);
        configura(metodos);
        Subscriber sub(broker.port(), "predio/portaria/#");
        start();
        ASSERT_TRUE(program->waitForOutput("MQTT conectado", 30s)) << program->output();
        ASSERT_EQ(sim("/sim/controllers", {{"serial", kPlc}}).value("serial", ""), kPlc);
        ASSERT_GE(sub.waitFor("predio/portaria/dispositivos/" + kPlc, 1).size(), 1u);

        // A valid request, with releTempo given as a string.
        ASSERT_TRUE(sub.publish("predio/portaria/metodos/comando", json{{"id", "a1"},
                                                                        {"numeroSerie", kPlc},
                                                                        {"nRele", 1},
                                                                        {"releTempo", "2"},
                                                                        {"texto", "OLA MQTT"},
                                                                        {"textoTempo", 1000}}
                                                                       .dump()));
        // An unknown serial with a numeric id.
        ASSERT_TRUE(sub.publish("predio/portaria/metodos/comando",
                                json{{"id", 7}, {"numeroSerie", "9999999999999999"}, {"nRele", 1}}.dump()));
        // A payload that is JSON but not an object.
        ASSERT_TRUE(sub.publish("predio/portaria/metodos/comando", "[1,2]"));
        // nRele as an array rather than an integer.
        ASSERT_TRUE(
            sub.publish("predio/portaria/metodos/comando",
                        json{{"id", "b"}, {"numeroSerie", kPlc}, {"nRele", json::array({1})}}.dump()));
        if (!metodos) {
            // Let a later request through the same broker show that these were not answered.
            ASSERT_TRUE(sub.publish("predio/portaria/marca", "fim"));
            ASSERT_EQ(sub.waitFor("predio/portaria/marca", 1).size(), 1u);
            EXPECT_TRUE(sub.waitFor("predio/portaria/respostas/", 1, 1s).empty());
        } else {
            // Four answers, in the order the requests were published. The array payload has no id,
            // so its answer carries null.
            const auto respostas = sub.waitFor("predio/portaria/respostas/comando", 4);
            ASSERT_EQ(respostas.size(), 4u) << program->output();
            EXPECT_EQ(json::parse(respostas[0].payload), (json{{"id", "a1"}, {"resultado", "OK"}}));
            EXPECT_EQ(json::parse(respostas[1].payload),
                      (json{{"id", 7}, {"resultado", "NUMERO DE SERIE NAO ENCONTRADO"}}));
            EXPECT_EQ(json::parse(respostas[2].payload),
                      (json{{"id", nullptr}, {"resultado", "ERRO DESCONHECIDO"}}));
            EXPECT_EQ(json::parse(respostas[3].payload),
                      (json{{"id", "b"}, {"resultado", "VALOR INTEIRO INVALIDO"}}));
            bool pulsou = false;
            // Polls for up to 500 × 20 ms = 10 s. Only the first request may pulse, so exactly one
            // pulse, on relay 1, is required.
            for (int i = 0; i < 500 && !pulsou; ++i) {
                const json c = simGet("/sim/controllers/" + kPlc);
                pulsou = c.contains("pulses") && c["pulses"].size() == 1 && c["pulses"][0]["relay"] == 1;
                if (!pulsou)
                    std::this_thread::sleep_for(20ms);
            }
            EXPECT_TRUE(pulsou) << simGet("/sim/controllers/" + kPlc).dump();
        }
        program->signal(SIGTERM);
        EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
        // Reset so the next pass starts a new process.
        program.reset();
    }
}

// Killed with 200 events the broker never acknowledged (it was down): none is lost, they all go out
// when the broker and the program are back. The outbox's depth on the figures page follows: at least
// one message per event while the broker is away, none once it has them all.
TEST_F(MqttEndToEnd, EventsLeftInTheOutboxByAKilledProgramAllArriveAfterItsRestart) {
    // The broker is down before the program starts, so none of the events can be acknowledged.
    broker.stop();
    start();
    ASSERT_EQ(sim("/sim/controllers", {{"serial", kPlc}}).value("serial", ""), kPlc);
    page.reply({200, "{}"});
    constexpr int kEventos = 200;
    // Codes "1#" to "200#". Each must reach the simulator without an error.
    for (int i = 1; i <= kEventos; ++i)
        ASSERT_FALSE(
            sim("/sim/controllers/" + kPlc + "/keys", {{"keys", std::to_string(i) + "#"}}).contains("error"));
    // Each event is in the outbox before it is forwarded to the page.
    ASSERT_TRUE(page.waitForRequests(kEventos, 60s)) << page.requests().size() << " events forwarded\n"
                                                     << program->output();
    const std::string longe = metrics();
    // While the broker is away, the outbox holds at least one message per event, and the page must
    // pass promtool.
    EXPECT_GE(outbox(longe), kEventos) << longe;
    EXPECT_EQ(velmar::testing::promtoolVerdict(longe, dir), "") << longe;
    // Killed so the outbox is left as it stands, with no orderly shutdown.
    program->signal(SIGKILL);
    program->waitForExit(20s);
    program.reset();

    broker.start();
    Subscriber sub(broker.port(), "predio/portaria/eventos/#");
    // A new program on the same data dir, which must send what the killed one left behind.
    start();
    std::set<std::string> textos;
    // Rebuilt from every message received on each poll. The set ignores repeats, such as a QoS 1
    // message delivered twice, so only the 200 distinct texts are counted.
    const bool todos = velmar::testing::waitUntil(
        [&] {
            textos.clear();
            for (const auto& m : sub.messages())
                textos.insert(json::parse(m.payload)["texto"].get<std::string>());
            return textos.size() == static_cast<std::size_t>(kEventos);
        },
        60s);
    EXPECT_TRUE(todos) << textos.size() << " of " << kEventos << " arrived\n" << program->output();
    // Reports each missing number by itself.
    for (int i = 1; i <= kEventos; ++i)
        EXPECT_TRUE(textos.contains(std::to_string(i))) << i;
    std::string entregue;
    // The outbox must drain to 0 once the broker has every message.
    EXPECT_TRUE(velmar::testing::waitUntil(
        [&] {
            entregue = metrics();
            return outbox(entregue) == 0;
        },
        30s))
        << entregue;
}

// Two programs on one broker, each under its own prefix: a request reaches only the program whose prefix
// it names, and each answers under its own.
TEST_F(MqttEndToEnd, TwoProgramsOnOneBrokerEachTakeOnlyTheirOwnRequests) {
    velmar::testing::TempFolder outro{"e2e-mqtt-b"};
    // Both programs have METODOS=1. Only their prefixes and folders differ.
    configura(true, dir, "predio/a");
    configura(true, outro.path(), "predio/b");
    Subscriber sub(broker.port(), "predio/#");
    // Both launched before either is waited on, so they run side by side.
    auto a = launch(dir);
    auto b = launch(outro.path());
    const int simA = a->simulatorPort(), simB = b->simulatorPort();
    ASSERT_GT(simA, 0) << a->output();
    ASSERT_GT(simB, 0) << b->output();
    ASSERT_TRUE(a->waitForOutput("MQTT conectado", 30s)) << a->output();
    ASSERT_TRUE(b->waitForOutput("MQTT conectado", 30s)) << b->output();
    // The same controller serial on both hosts: only the prefix tells them apart.
    ASSERT_EQ(sim(simA, "/sim/controllers", {{"serial", kPlc}}).value("serial", ""), kPlc);
    ASSERT_EQ(sim(simB, "/sim/controllers", {{"serial", kPlc}}).value("serial", ""), kPlc);
    ASSERT_EQ(sub.waitFor("predio/a/dispositivos/", 1).size(), 1u);
    ASSERT_EQ(sub.waitFor("predio/b/dispositivos/", 1).size(), 1u);

    // Sends a command for the shared serial under one prefix, on the given relay, for 1 s.
    const auto pede = [&](const std::string& prefixo, const std::string& id, int rele) {
        return sub.publish(prefixo + "/metodos/comando",
                           json{{"id", id}, {"numeroSerie", kPlc}, {"nRele", rele}, {"releTempo", 1}}.dump());
    };
    ASSERT_TRUE(pede("predio/a", "a1", 1));
    const auto respostasA = sub.waitFor("predio/a/respostas/", 1);
    ASSERT_EQ(respostasA.size(), 1u) << a->output();
    EXPECT_EQ(json::parse(respostasA[0].payload), (json{{"id", "a1"}, {"resultado", "OK"}}));
    // Waits until A's simulated controller shows one pulse.
    ASSERT_TRUE(velmar::testing::waitUntil([&] { return pulsos(simA) == 1; }))
        << simGet(simA, "/sim/controllers/" + kPlc).dump();

    // Two requests to B, on relay 2, answered in order.
    ASSERT_TRUE(pede("predio/b", "b1", 2));
    ASSERT_TRUE(pede("predio/b", "b2", 2));
    const auto respostasB = sub.waitFor("predio/b/respostas/", 2);
    ASSERT_EQ(respostasB.size(), 2u) << b->output();
    EXPECT_EQ(json::parse(respostasB[0].payload)["id"], "b1");
    EXPECT_EQ(json::parse(respostasB[1].payload)["id"], "b2");
    ASSERT_TRUE(velmar::testing::waitUntil([&] { return pulsos(simB) == 2; }))
        << simGet(simB, "/sim/controllers/" + kPlc).dump();

    // A request to A after B's: had A taken B's too, their answers and pulses would come before it.
    ASSERT_TRUE(pede("predio/a", "a2", 1));
    const auto todasA = sub.waitFor("predio/a/respostas/", 2);
    ASSERT_EQ(todasA.size(), 2u) << a->output();
    EXPECT_EQ(json::parse(todasA[1].payload)["id"], "a2");
    ASSERT_TRUE(velmar::testing::waitUntil([&] { return pulsos(simA) >= 2; }));
    // Exact counts: each program pulsed only for the requests under its own prefix, and B got no
    // extra answers.
    EXPECT_EQ(pulsos(simA), 2u);
    EXPECT_EQ(pulsos(simB), 2u);
    EXPECT_EQ(sub.waitFor("predio/b/respostas/", 2).size(), 2u);
    // Both programs are stopped and must exit with 0.
    for (auto* p : {a.get(), b.get()}) {
        p->signal(SIGTERM);
        EXPECT_EQ(p->waitForExit(20s), 0) << p->errors();
    }
}

} // namespace
