// The bridge against a real broker: status and last will, devices and events with their fields, and
// nothing lost while the broker is away.
#include "mqtt/MqttBridge.h"
#include "MosquittoBroker.h"
#include "mqtt/MqttOutbox.h"
#include "records/TdmCache.h"
#include "testing/TestPki.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <set>
#include <utility>

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::MosquittoBroker;
using testing::Subscriber;
using testing::waitUntil;

class MqttBridgeTest : public ::testing::Test {
protected:
    std::unique_ptr<MqttBridge> ponte(const std::string& prefixo = "velmarsrv/teste") {
        MqttSettings s;
        std::string erro;
        EXPECT_TRUE(MqttSettings::parseUrl(broker.url(), s, erro)) << erro;
        s.prefix = prefixo;
        s.clientId = prefixo;
        auto b = std::make_unique<MqttBridge>(s, "", outbox);
        b->start();
        return b;
    }

    testing::TempFolder pasta{"mqtt-bridge"};
    TdmCache registros{pasta.path().string()};
    MqttOutbox outbox{registros.arquivoLog(), 72h, 100000};
    MosquittoBroker broker;
};

TEST_F(MqttBridgeTest, StatusIsOnlineRetainedWhileConnectedAndOfflineAfterwards) {
    Subscriber antes(broker.port(), "velmarsrv/teste/status");
    auto b = ponte();
    ASSERT_EQ(antes.waitFor("velmarsrv/teste/status", 1).size(), 1u);
    {
        Subscriber tarde(broker.port(), "velmarsrv/teste/status"); // subscribes after: gets the retained one
        const auto status = tarde.waitFor("velmarsrv/teste/status", 1);
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0].payload, "online");
        EXPECT_TRUE(status[0].retain);
    }
    b.reset();
    Subscriber depois(broker.port(), "velmarsrv/teste/status");
    const auto status = depois.waitFor("velmarsrv/teste/status", 1);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].payload, "offline");
}

TEST_F(MqttBridgeTest, DevicesAndEventsArriveWithTheirFieldsAndLeaveTheOutboxWhenAcknowledged) {
    Subscriber sub(broker.port(), "velmarsrv/teste/#");
    auto b = ponte();
    b->dispositivo("plc", "PLC0001", true);
    b->dispositivo("finger", "LEITOR01", true);
    b->evento(41, "PLC0001", "teclado", "1234#");
    b->evento(42, "LEITOR01", "finger", "p\xe7o"); // not UTF-8
    b->dispositivo("plc", "PLC0001", false);

    const auto dispositivos = sub.waitFor("velmarsrv/teste/dispositivos/", 3);
    ASSERT_EQ(dispositivos.size(), 3u);
    EXPECT_EQ(dispositivos[0].topic, "velmarsrv/teste/dispositivos/PLC0001");
    EXPECT_EQ(nlohmann::json::parse(dispositivos[0].payload),
              (nlohmann::json{{"tipo", "plc"}, {"numeroSerie", "PLC0001"}, {"conectado", true}}));
    EXPECT_EQ(nlohmann::json::parse(dispositivos[1].payload)["tipo"], "finger");
    EXPECT_EQ(nlohmann::json::parse(dispositivos[2].payload)["conectado"], false);

    const auto eventos = sub.waitFor("velmarsrv/teste/eventos/", 2);
    ASSERT_EQ(eventos.size(), 2u);
    EXPECT_EQ(eventos[0].topic, "velmarsrv/teste/eventos/PLC0001");
    EXPECT_FALSE(eventos[0].retain);
    auto primeiro = nlohmann::json::parse(eventos[0].payload);
    const std::string horario = primeiro["horario"];
    EXPECT_EQ(horario.size(), 25u) << horario; // 2026-12-15T03:00:00-03:00
    primeiro.erase("horario");
    EXPECT_EQ(
        primeiro,
        (nlohmann::json{
            {"idLog", 41}, {"numeroSerie", "PLC0001"}, {"dispositivo", "teclado"}, {"texto", "1234#"}}));
    const auto segundo = nlohmann::json::parse(eventos[1].payload); // valid JSON despite the bytes
    EXPECT_EQ(segundo["idLog"], 42);
    EXPECT_EQ(segundo["dispositivo"], "finger");

    EXPECT_TRUE(waitUntil([&] { return outbox.count() == 0; })) << outbox.count() << " never acknowledged";

    // A subscriber that comes later sees each device's last state.
    Subscriber tarde(broker.port(), "velmarsrv/teste/dispositivos/#");
    const auto retidos = tarde.waitFor("velmarsrv/teste/dispositivos/", 2);
    ASSERT_EQ(retidos.size(), 2u);
    for (const auto& m : retidos) {
        EXPECT_TRUE(m.retain);
        if (m.topic.ends_with("PLC0001")) {
            EXPECT_EQ(nlohmann::json::parse(m.payload)["conectado"], false);
        }
    }
}

TEST_F(MqttBridgeTest, ADecisionArrivesOnItsOwnTopicWithTheEventsIdLogAndWhatWasDone) {
    Subscriber sub(broker.port(), "velmarsrv/teste/#");
    auto b = ponte();
    b->evento(43, "LEITOR01", "finger", "555");
    b->decisao({43, "LEITOR01", "pagina", "comando", "PLC0001", 1, 3, "BEM VINDO", 3000, "OK"});
    const auto decisoes = sub.waitFor("velmarsrv/teste/decisoes/", 1);
    ASSERT_EQ(decisoes.size(), 1u);
    EXPECT_EQ(decisoes[0].topic, "velmarsrv/teste/decisoes/LEITOR01");
    EXPECT_FALSE(decisoes[0].retain);
    auto d = nlohmann::json::parse(decisoes[0].payload);
    EXPECT_EQ(d["horario"].get<std::string>().size(), 25u) << d.dump();
    d.erase("horario");
    EXPECT_EQ(d, (nlohmann::json{{"idLog", 43},
                                 {"numeroSerie", "LEITOR01"},
                                 {"origem", "pagina"},
                                 {"metodo", "comando"},
                                 {"nsPLC", "PLC0001"},
                                 {"nRele", 1},
                                 {"releTempo", 3},
                                 {"texto", "BEM VINDO"},
                                 {"textoTempo", 3000},
                                 {"resultado", "OK"}}));
    EXPECT_TRUE(waitUntil([&] { return outbox.count() == 0; })) << outbox.count() << " never acknowledged";
}

// At least once, in order: every idLog from 1 to n arrives, each new one right after the one before; a
// repeat of one already seen (sent again after an outage) is allowed.
::testing::AssertionResult todosEmOrdem(const std::vector<testing::ReceivedMessage>& eventos, int n) {
    int ultimo = 0;
    for (const auto& m : eventos) {
        const int id = nlohmann::json::parse(m.payload)["idLog"];
        if (id > ultimo + 1)
            return ::testing::AssertionFailure() << "after " << ultimo << " came " << id;
        ultimo = std::max(ultimo, id);
    }
    if (ultimo != n)
        return ::testing::AssertionFailure() << "the last to arrive was " << ultimo << " of " << n;
    return ::testing::AssertionSuccess();
}

// The broker stopped half-way through 500 events and started again: every one of them arrives and the
// outbox empties. (Their order across the stop is not asserted: a message in flight when the broker went
// may come after the next ones.)
TEST_F(MqttBridgeTest, ABrokerStoppedWhileEventsFlowLosesNoneOfThem) {
    Subscriber sub(broker.port(), "velmarsrv/teste/eventos/#", "assinante-persistente");
    auto b = ponte();
    ASSERT_TRUE(waitUntil([&] { return b->connected(); }));
    constexpr int kEventos = 500;
    for (int i = 1; i <= kEventos; ++i) {
        if (i == kEventos / 2)
            broker.stop();
        b->evento(i, "PLC0001", "teclado", std::to_string(i));
    }
    broker.start();
    std::set<int> vistos;
    const bool todos = waitUntil(
        [&] {
            vistos.clear();
            for (const auto& m : sub.messages())
                vistos.insert(nlohmann::json::parse(m.payload)["idLog"].get<int>());
            return vistos.size() == static_cast<std::size_t>(kEventos);
        },
        60s);
    EXPECT_TRUE(todos) << vistos.size() << " of " << kEventos << " arrived";
    EXPECT_EQ(*vistos.begin(), 1);
    EXPECT_EQ(*vistos.rbegin(), kEventos);
    EXPECT_TRUE(waitUntil([&] { return outbox.count() == 0; }, 30s)) << outbox.count() << " left";
}

TEST(MqttBridgeHorario, LocalTimeWithTheOffsetsColon) {
    const std::string h = MqttBridge::horario(std::chrono::system_clock::from_time_t(0));
    ASSERT_EQ(h.size(), 25u) << h;
    EXPECT_EQ(h[10], 'T');
    EXPECT_EQ(h[22], ':');
    EXPECT_TRUE(h[19] == '+' || h[19] == '-') << h;
}

// Events produced while the broker is away wait in the outbox and all go out, in order, once it is
// back; the bridge keeps trying on its own.
TEST_F(MqttBridgeTest, EventsWhileTheBrokerIsAwayArriveInOrderWhenItIsBack) {
    // Subscribed before the broker goes: its session comes back with the broker, so nothing the bridge
    // sends after the broker is back can be missed, whichever of the two reconnects first.
    Subscriber sub(broker.port(), "velmarsrv/teste/eventos/#", "assinante-persistente");
    broker.stop();
    auto b = ponte();
    constexpr int kEventos = 50;
    for (int i = 1; i <= kEventos; ++i)
        b->evento(i, "PLC0001", "teclado", std::to_string(i));
    EXPECT_EQ(outbox.count(), kEventos);
    EXPECT_FALSE(b->connected());

    broker.start();
    ASSERT_TRUE(waitUntil([&] { return b->connected(); }, 30s));
    const auto eventos = sub.waitFor("velmarsrv/teste/eventos/", kEventos, 30s);
    ASSERT_GE(eventos.size(), static_cast<std::size_t>(kEventos));
    EXPECT_TRUE(todosEmOrdem(eventos, kEventos));
    EXPECT_TRUE(waitUntil([&] { return outbox.count() == 0; }));
}

} // namespace
} // namespace velmar

namespace velmar {
namespace {

// mqtts: the broker's certificate is checked against the CA file and its name against the URL's host.
class MqttBridgeTls : public ::testing::Test {
protected:
    MqttBridgeTls() {
        std::ofstream(caFile) << pki.authorityPem();
        std::ofstream(outraCa) << outra.authorityPem();
    }
    std::unique_ptr<MqttBridge> ponte(const std::string& host, const std::string& ca) {
        MqttSettings s;
        std::string erro;
        EXPECT_TRUE(MqttSettings::parseUrl("mqtts://" + host + ":" + std::to_string(broker.port()), s, erro))
            << erro;
        s.prefix = "velmarsrv/tls";
        s.clientId = "velmarsrv/tls";
        s.caFile = ca;
        auto b = std::make_unique<MqttBridge>(s, "", outbox);
        b->start();
        return b;
    }

    testing::TempFolder pasta{"mqtt-tls"};
    testing::TestPki pki, outra;
    testing::KeyAndCertificate servidor = pki.issue("DNS:localhost");
    std::string caFile = (pasta.path() / "ca.pem").string();
    std::string outraCa = (pasta.path() / "outra-ca.pem").string();
    TdmCache registros{pasta.path().string()};
    MqttOutbox outbox{registros.arquivoLog(), 72h, 100000};
    MosquittoBroker broker{servidor.certificatePem, servidor.keyPem};
};

TEST_F(MqttBridgeTls, EventsGoOverTlsToABrokerWhoseCertificateAndNameCheckOut) {
    Subscriber sub(broker.port(), "velmarsrv/tls/eventos/#", "", caFile);
    auto b = ponte("localhost", caFile);
    ASSERT_TRUE(waitUntil([&] { return b->connected(); }, 20s));
    b->evento(1, "PLC0001", "teclado", "9#");
    const auto eventos = sub.waitFor("velmarsrv/tls/eventos/", 1);
    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(eventos[0].payload)["texto"], "9#");
}

TEST_F(MqttBridgeTls, AnotherAuthorityOrAnotherNameIsNeverConnected) {
    // The broker's certificate names localhost only; the other authority signed nothing of the broker's.
    std::int64_t guardados = 0;
    for (const auto& [host, ca] :
         {std::pair<std::string, std::string>{"localhost", outraCa}, {"127.0.0.1", caFile}}) {
        SCOPED_TRACE(host + " " + ca);
        auto b = ponte(host, ca);
        b->evento(1, "PLC0001", "teclado", "9#");
        // Several attempts (the first pause is 0.25 s): none may get through.
        EXPECT_FALSE(waitUntil([&] { return b->connected(); }, 1500ms));
        EXPECT_EQ(outbox.count(), ++guardados) << "the event stays for a broker that checks out";
        b.reset();
        Subscriber sub(broker.port(), "velmarsrv/tls/status", "", caFile);
        EXPECT_TRUE(sub.waitFor("velmarsrv/tls/status", 1, 300ms).empty()) << "nothing was ever published";
    }
}

} // namespace
} // namespace velmar
