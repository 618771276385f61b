// The program on a real MQTT broker: started headless with simulated controllers and [MQTT] set, its
// status, a plugged controller and a keypad code arrive at a subscriber; a stopped program says offline,
// a killed one is declared offline by its last will.
#include "MosquittoBroker.h"
#include "ProgramProcess.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using velmar::testing::MosquittoBroker;
using velmar::testing::ProgramProcess;
using velmar::testing::Subscriber;

const std::string kPlc = "0000000000001234";

struct MqttEndToEnd : ::testing::Test {
    velmar::testing::TempFolder tmp{"e2e-mqtt"};
    fs::path dir = tmp.path();
    velmar::testing::TestPage page;
    MosquittoBroker broker;
    std::unique_ptr<ProgramProcess> program;
    int simPort = -1;

    void SetUp() override {
        fs::create_directories(dir / "VelmarSrv");
        std::ofstream(dir / "VelmarSrv/config.ini")
            << "[CONFIG]\nCOMANDO_TECLADO=" << page.url()
            << "\nUSAR_PROXY=0\nCONEXAO_TIMEOUT=1000\nLEITURA_TIMEOUT=1000\n"
            << "[MQTT]\nURL=" << broker.url() << "\nPREFIXO=predio/portaria\n";
    }
    void start() {
        program = std::make_unique<ProgramProcess>(std::vector<std::string>{
            "--headless", "--simulate", "--http-port", "0", "--sim-port", "0", "--data-dir", dir.string()});
        simPort = program->simulatorPort();
        ASSERT_GT(simPort, 0) << program->output() << program->errors();
    }
    json sim(const std::string& path, const json& body) {
        velmar::testing::TestClient c("127.0.0.1", simPort);
        auto res = c.Post(path, body.dump(), "application/json");
        return res ? json::parse(res->body, nullptr, false) : json{{"error", "no answer"}};
    }
};

TEST_F(MqttEndToEnd, StatusDevicesAndEventsReachASubscriberAndAStoppedProgramSaysOffline) {
    Subscriber sub(broker.port(), "predio/portaria/#");
    start();
    ASSERT_TRUE(program->waitForOutput("MQTT conectado", 30s)) << program->output();
    const auto online = sub.waitFor("predio/portaria/status", 1);
    ASSERT_EQ(online.size(), 1u) << program->output();
    EXPECT_EQ(online[0].payload, "online");

    ASSERT_EQ(sim("/sim/controllers", {{"serial", kPlc}}).value("serial", ""), kPlc);
    const auto plugado = sub.waitFor("predio/portaria/dispositivos/" + kPlc, 1);
    ASSERT_EQ(plugado.size(), 1u) << program->output();
    EXPECT_EQ(json::parse(plugado[0].payload),
              (json{{"tipo", "plc"}, {"numeroSerie", kPlc}, {"conectado", true}}));

    sim("/sim/controllers/" + kPlc + "/keys", {{"keys", "1234#"}});
    const auto eventos = sub.waitFor("predio/portaria/eventos/" + kPlc, 1);
    ASSERT_EQ(eventos.size(), 1u) << program->output();
    const json e = json::parse(eventos[0].payload);
    EXPECT_GT(e["idLog"].get<int>(), 0);
    EXPECT_EQ(e["numeroSerie"], kPlc);
    EXPECT_EQ(e["dispositivo"], "teclado");
    EXPECT_EQ(e["texto"], "1234");

    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
    const auto status = sub.waitFor("predio/portaria/status", 2);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[1].payload, "offline");
}

TEST_F(MqttEndToEnd, AKilledProgramIsDeclaredOfflineByItsLastWill) {
    Subscriber sub(broker.port(), "predio/portaria/status");
    start();
    ASSERT_EQ(sub.waitFor("predio/portaria/status", 1).size(), 1u) << program->output();
    program->signal(SIGKILL);
    program->waitForExit(20s);
    const auto status = sub.waitFor("predio/portaria/status", 2);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[1].payload, "offline");
}

} // namespace
