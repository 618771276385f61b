/*
 * Checks that ConsultasLog limits how many log queries run at once. abre hands out a PieceSource,
 * or nullptr once the limit, its second argument, is reached. A place is held until the returned
 * object is destroyed, whether it was read to the end or not. The counter behind the places must
 * stay valid after the ConsultasLog itself is gone.
 */
#include "coordination/ConsultasLog.h"
#include "records/TdmCache.h"
#include "testing/LogRecorder.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmar;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

const local_days kIni{2014y / 2 / 1};
const local_days kFim{2014y / 2 / 2};

struct ConsultasFixture : ::testing::Test {
    velmar::testing::TempFolder pasta{"consultas"};
    // The cache's clock is pinned 10 hours after the start of kIni, so the five records written in
    // SetUp carry a time inside the queried range.
    TdmCache cache{pasta.path().string(), [] { return LocalTime{kIni} + 10h; }};

    void SetUp() override {
        for (int i = 0; i < 5; ++i)
            cache.AddLog("comando", "manual", "9999", i, 5, "OLA", 3000);
    }
    // next appends one piece per call and returns false when nothing is left, so the loop collects
    // the query's whole output.
    static std::string leTudo(PieceSource& fonte) {
        std::string todo;
        while (fonte.next(todo)) {
        }
        return todo;
    }
};

TEST_F(ConsultasFixture, QueriesBeyondTheBoundAreRefusedAndAPlaceComesBackWhenAQueryGoes) {
    velmar::testing::LogRecorder log;
    ConsultasLog consultas(cache, 2, 2);
    auto primeira = consultas.abre(kIni, kFim);
    auto segunda = consultas.abre(kIni, kFim);
    ASSERT_TRUE(primeira && segunda);
    EXPECT_EQ(consultas.emAndamento(), 2u);
    // A third query is refused while two are held, and the refusal is logged with the count in
    // progress.
    EXPECT_EQ(consultas.abre(kIni, kFim), nullptr);
    EXPECT_TRUE(log.has("Consulta do log de eventos recusada: 2 consultas ja em andamento"));
    // A query read to its end still holds its place until it goes (its reader may not have it all).
    EXPECT_EQ(leTudo(*primeira), cache.obtemLog(kIni, kFim));
    EXPECT_EQ(consultas.abre(kIni, kFim), nullptr);
    // One given up half-way (its reader left) frees its place like one read to the end.
    std::string parte;
    ASSERT_TRUE(segunda->next(parte));
    // Destroying a query, even after only one piece, is what gives its place back.
    segunda.reset();
    primeira.reset();
    EXPECT_EQ(consultas.emAndamento(), 0u);
    auto terceira = consultas.abre(kIni, kFim);
    ASSERT_TRUE(terceira);
    EXPECT_EQ(leTudo(*terceira), cache.obtemLog(kIni, kFim));
}

TEST_F(ConsultasFixture, PlacesAreNeverOverTakenByQueriesOpenedAtOnce) {
    // Eight threads make 20 attempts each against a limit of 3. maximo keeps the highest
    // emAndamento any thread saw while holding a query, and that value must never pass 3.
    ConsultasLog consultas(cache, 3, 2);
    std::atomic<int> abertas{0};
    std::atomic<std::size_t> maximo{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                if (auto consulta = consultas.abre(kIni, kFim)) {
                    ++abertas;
                    std::size_t visto = consultas.emAndamento();
                    std::size_t anterior = maximo.load();
                    // On failure compare_exchange_weak reloads anterior, so the loop ends once
                    // maximo holds this value or a larger one stored by another thread.
                    while (visto > anterior && !maximo.compare_exchange_weak(anterior, visto)) {
                    }
                    leTudo(*consulta);
                }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_GT(abertas.load(), 0);
    EXPECT_LE(maximo.load(), 3u);
    EXPECT_EQ(consultas.emAndamento(), 0u);
}

TEST_F(ConsultasFixture, AQueryMayOutliveTheObjectThatOpenedIt) {
    std::unique_ptr<PieceSource> consulta;
    {
        ConsultasLog consultas(cache, 1, 2);
        // The ConsultasLog is destroyed at the end of this block while the query it opened is
        // still alive.
        consulta = consultas.abre(kIni, kFim);
    }
    ASSERT_TRUE(consulta);
    EXPECT_EQ(leTudo(*consulta), cache.obtemLog(kIni, kFim));
    consulta.reset(); // gives its place back to a counter that outlives its owner; ASan checks it
}

} // namespace
