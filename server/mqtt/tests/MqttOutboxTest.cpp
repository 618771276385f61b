// The outbox in the event log's database: order, acknowledgement, the bounds, and a file that is not
// the event log left alone.
#include "mqtt/MqttOutbox.h"
#include "records/SqliteError.h"
#include "records/TdmCache.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmar {
namespace {

using namespace std::chrono_literals;

class MqttOutboxTest : public ::testing::Test {
protected:
    std::string arquivoLog() { return registros.arquivoLog(); }
    testing::TempFolder pasta{"mqtt-outbox"};
    TdmCache registros{pasta.path().string()};
    std::chrono::system_clock::time_point agora = std::chrono::system_clock::now();
    MqttOutbox::Clock relogio = [this] { return agora; };
};

// The depth figure follows every change as it is made, and a reopened outbox counts what it found.
TEST_F(MqttOutboxTest, MessagesComeBackInOrderUntilAcknowledgedAndSurviveAReopen) {
    MetricGauge profundidade;
    {
        MqttOutbox outbox(arquivoLog(), 72h, 1000, relogio, &profundidade);
        EXPECT_EQ(profundidade.value(), 0);
        for (int i = 1; i <= 5; ++i)
            outbox.add("p/eventos/" + std::to_string(i), "{\"n\":" + std::to_string(i) + "}", i == 3);
        EXPECT_EQ(profundidade.value(), 5);
        const auto todas = outbox.after(0, 100);
        ASSERT_EQ(todas.size(), 5u);
        for (std::size_t i = 1; i < todas.size(); ++i)
            EXPECT_LT(todas[i - 1].id, todas[i].id);
        EXPECT_EQ(todas[2].topic, "p/eventos/3");
        EXPECT_TRUE(todas[2].retain);
        EXPECT_EQ(outbox.after(todas[1].id, 2).size(), 2u);
        outbox.remove(todas[0].id);
        outbox.remove(todas[0].id); // twice: no error, and counted once
        EXPECT_EQ(outbox.count(), 4);
        EXPECT_EQ(profundidade.value(), 4);
    }
    MetricGauge profundidadeReaberta;
    MqttOutbox reaberta(arquivoLog(), 72h, 1000, relogio, &profundidadeReaberta);
    EXPECT_EQ(profundidadeReaberta.value(), 4);
    const auto restantes = reaberta.after(0, 100);
    ASSERT_EQ(restantes.size(), 4u);
    EXPECT_EQ(restantes.front().payload, "{\"n\":2}");
    // The event log itself still opens and works beside the table.
    TdmCache deNovo(pasta.path().string());
    EXPECT_GT(deNovo.AddLogRastreado("123", "u"), 0);
}

TEST_F(MqttOutboxTest, TheOldestGoPastTheAgeOrTheCount) {
    MetricGauge profundidade;
    MqttOutbox outbox(arquivoLog(), 2h, 3, relogio, &profundidade);
    outbox.add("t", "velha", false);
    agora += 3h;
    outbox.add("t", "a", false); // the old one is past its age
    outbox.add("t", "b", false);
    outbox.add("t", "c", false);
    outbox.add("t", "d", false); // past the count: "a" goes
    std::vector<std::string> conteudos;
    for (const auto& m : outbox.after(0, 100))
        conteudos.push_back(m.payload);
    EXPECT_EQ(conteudos, (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(profundidade.value(), 3) << "what the bounds dropped still counted";
}

// The bounds are kept without a scan on every message: what a reopened outbox, acknowledgements and
// another connection's rows do to them must still drop exactly the oldest past either bound.
TEST_F(MqttOutboxTest, TheBoundsHoldAcrossAReopenAcknowledgementsAndAnotherWriter) {
    {
        MqttOutbox primeira(arquivoLog(), 2h, 3, relogio);
        primeira.add("t", "1", false);
        primeira.add("t", "2", false);
        primeira.add("t", "3", false);
    }
    MqttOutbox outbox(arquivoLog(), 2h, 3, relogio);
    outbox.add("t", "4", false); // the reopened table is full: "1" goes
    const auto payloads = [&] {
        std::vector<std::string> out;
        for (const auto& m : outbox.after(0, 100))
            out.push_back(m.payload);
        return out;
    };
    EXPECT_EQ(payloads(), (std::vector<std::string>{"2", "3", "4"}));
    // Acknowledged rows free their places: nothing is dropped.
    for (const auto& m : outbox.after(0, 2))
        outbox.remove(m.id);
    outbox.add("t", "5", false);
    EXPECT_EQ(payloads(), (std::vector<std::string>{"4", "5"}));
    // Rows another connection removed behind this one's back: still only the oldest past the count go.
    {
        SqliteDatabase outra(arquivoLog());
        outra.exec("DELETE FROM MqttOutbox WHERE payload = '4'");
    }
    outbox.add("t", "6", false);
    outbox.add("t", "7", false);
    EXPECT_EQ(payloads(), (std::vector<std::string>{"5", "6", "7"}));
    // Past the age, after acknowledgements changed which row is the oldest.
    agora += 1h;
    outbox.add("t", "8", false); // "5" goes for the count
    agora += 90min;              // 6 and 7 are now 2 h 30 min old, 8 is 1 h 30 min old
    outbox.add("t", "9", false);
    EXPECT_EQ(payloads(), (std::vector<std::string>{"8", "9"}));
}

TEST_F(MqttOutboxTest, AMissingFileOrAnotherDatabaseIsRefusedAndLeftAsItIs) {
    EXPECT_THROW(MqttOutbox((pasta / "nada.db").string(), 72h, 10), SqliteError);
    EXPECT_FALSE(std::filesystem::exists(pasta / "nada.db"));
    const auto outro = (pasta / "outro.txt").string();
    std::ofstream(outro) << "not a database";
    EXPECT_THROW(MqttOutbox(outro, 72h, 10), SqliteError);
    std::ifstream in(outro);
    std::string conteudo;
    std::getline(in, conteudo);
    EXPECT_EQ(conteudo, "not a database");
}

} // namespace
} // namespace velmar
