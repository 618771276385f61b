// The bridge as the program runs it, against real brokers: [MQTT] changed while it runs connects anew
// (another prefix, another broker, another password) or stops it (an empty URL), its state follows the
// broker, and a broker that takes only its account lets it in with the right password from mqtt.secret.
#include "app/MqttService.h"

#include "MosquittoBroker.h"
#include "ProgramParts.h"
#include "base/Guarded.h"
#include "base/HeadlessMainLoop.h"
#include "config/DataFolder.h"
#include "testing/LogRecorder.h"
#include "testing/WaitUntil.h"
#include "ui/HeadlessWindowView.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace velmar {
namespace {

using namespace std::chrono_literals;
using Estado = MqttService::Estado;
using testing::MosquittoBroker;
using testing::Subscriber;
using testing::waitUntil;

struct MqttServiceTest : ::testing::Test {
    MqttServiceTest() {
        ::unsetenv("VELMARSRV_MQTT_PASSWORD");
        setPastaDadosOverride(parts.folder.str());
        loop.start();
    }
    ~MqttServiceTest() override {
        servico.reset();
        loop.stop();
        setPastaDadosOverride("");
    }
    void configura(const std::string& url, const std::string& prefixo, const std::string& usuario = "") {
        parts.config.escrever("MQTT", "URL", url);
        parts.config.escrever("MQTT", "PREFIXO", prefixo);
        parts.config.escrever("MQTT", "USUARIO", usuario);
    }
    void inicia() {
        servico = std::make_unique<MqttService>(
            parts.config, parts.plc, parts.cache.arquivoLog(), "host", nullptr,
            [this](Estado e) { estados.with([&](auto& v) { v.push_back(e); }); });
        servico->inicia();
    }
    bool chega(Estado e, std::chrono::milliseconds prazo = 20s) {
        return waitUntil([&] { return servico->estado() == e; }, prazo);
    }
    void senha(const std::string& texto) {
        const std::string arquivo = pastaPrograma() + "/mqtt.secret";
        std::ofstream(arquivo) << texto << "\n";
        ::chmod(arquivo.c_str(), 0600);
    }

    testing::LogRecorder log;
    HeadlessMainLoop loop;
    HeadlessWindowView view;
    testing::ProgramParts parts{loop, view};
    Guarded<std::vector<Estado>> estados;
    std::unique_ptr<MqttService> servico;
};

TEST_F(MqttServiceTest, ChangedSettingsConnectAnewAndAnEmptyUrlStopsTheBridge) {
    MosquittoBroker a, b;
    Subscriber subA(a.port(), "#"), subB(b.port(), "#");
    configura(a.url(), "p1");
    inicia();
    ASSERT_TRUE(chega(Estado::Conectado)) << "never connected";
    ASSERT_EQ(subA.waitFor("p1/status", 1).size(), 1u);

    // Another prefix: the old one is said offline, the new one online, the events go under it.
    configura(a.url(), "p2");
    servico->releConfiguracao();
    ASSERT_EQ(subA.waitFor("p2/status", 1).size(), 1u);
    EXPECT_EQ(subA.waitFor("p1/status", 2).back().payload, "offline");
    parts.plc.avisaDispositivo("plc", "PLC1", true);
    EXPECT_EQ(subA.waitFor("p2/dispositivos/PLC1", 1).size(), 1u);

    // Read again with nothing changed: the connection stays (no second online status).
    servico->releConfiguracao();
    ASSERT_TRUE(subA.publish("marca/1", "x"));
    ASSERT_EQ(subA.waitFor("marca/", 1).size(), 1u);
    servico->releConfiguracao();
    ASSERT_TRUE(subA.publish("marca/2", "x"));
    ASSERT_EQ(subA.waitFor("marca/", 2).size(), 2u);
    EXPECT_EQ(subA.waitFor("p2/status", 1).size(), 1u);

    // Another broker.
    configura(b.url(), "p2");
    servico->releConfiguracao();
    ASSERT_EQ(subB.waitFor("p2/status", 1).size(), 1u);
    EXPECT_EQ(subB.waitFor("p2/status", 1).back().payload, "online");
    EXPECT_TRUE(chega(Estado::Conectado));
    EXPECT_EQ(subA.waitFor("p2/status", 2).back().payload, "offline");

    // An empty URL: off, said offline; events are no longer published.
    configura("", "p2");
    servico->releConfiguracao();
    EXPECT_TRUE(chega(Estado::Desligado));
    EXPECT_EQ(subB.waitFor("p2/status", 2).back().payload, "offline");
    EXPECT_TRUE(waitUntil([&] { return log.has("MQTT desligado"); }));

    // Wrong settings are told and leave it off.
    configura("http://127.0.0.1:1", "p2");
    servico->releConfiguracao();
    EXPECT_TRUE(waitUntil([&] { return log.contains("MQTT desligado: URL do MQTT invalida"); }));
    EXPECT_EQ(servico->estado(), Estado::Desligado);
}

TEST_F(MqttServiceTest, TheStateFollowsTheBroker) {
    MosquittoBroker a;
    configura(a.url(), "p1");
    inicia();
    ASSERT_TRUE(chega(Estado::Conectado));
    a.stop();
    EXPECT_TRUE(chega(Estado::Desconectado));
    a.start();
    EXPECT_TRUE(chega(Estado::Conectado));
    servico.reset();
    const auto vistos = estados.copy();
    EXPECT_EQ(vistos, (std::vector<Estado>{Estado::Desconectado, Estado::Conectado, Estado::Desconectado,
                                           Estado::Conectado, Estado::Desconectado, Estado::Desligado}));
}

// A broker that takes only the bridge's account: a wrong password in mqtt.secret is refused with a clear
// line, again at each attempt; the right one, read again when the settings are, connects.
TEST_F(MqttServiceTest, ABrokerWithAPasswordFileTakesTheRightPasswordFromTheSecretFile) {
    MosquittoBroker broker(MosquittoBroker::Account{"portaria", "s3nha-certa"});
    senha("errada");
    configura(broker.url(), "p1", "portaria");
    inicia();
    const std::string recusa = "MQTT: conexao recusada pelo servidor: Connection Refused: not authorised.";
    EXPECT_TRUE(waitUntil([&] { return log.count(recusa) >= 2; }, 20s)) << "refused once, then tried again";
    EXPECT_NE(servico->estado(), Estado::Conectado);
    EXPECT_FALSE(log.contains("senha do MQTT ausente")) << "the wrong password was sent";
    for (const auto& linha : log.lines())
        EXPECT_EQ(linha.find("errada"), std::string::npos) << "the password is never logged: " << linha;

    senha("s3nha-certa");
    servico->releConfiguracao();
    EXPECT_TRUE(chega(Estado::Conectado)) << [&] {
        std::string t;
        for (const auto& l : log.lines())
            t += l + "\n";
        return t;
    }();
}

} // namespace
} // namespace velmar
