#include "records/PaginasLog.h"
#include "records/TdmCache.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <set>

using namespace velmar;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

LocalTime em(int ano, unsigned mes, unsigned dia, int h, int m, int s, int ms = 0) {
    return local_days{year{ano} / mes / dia} + hours{h} + minutes{m} + seconds{s} + milliseconds{ms};
}

constexpr std::size_t kPagina = 4;
const local_days kIni{2014y / 2 / 1};
const local_days kFim{2014y / 2 / 3}; // the day after the last one asked for

struct PaginasFixture : ::testing::Test {
    velmar::testing::TempFolder pasta{"paginas"};
    std::shared_ptr<std::atomic<LocalTime::rep>> agora = std::make_shared<std::atomic<LocalTime::rep>>(0);
    std::unique_ptr<TdmCache> cache;

    void SetUp() override {
        auto relogio = agora;
        cache = std::make_unique<TdmCache>(pasta.path().string(),
                                           [relogio] { return LocalTime{milliseconds{relogio->load()}}; });
    }
    void ajusta(LocalTime t) { agora->store(t.time_since_epoch().count()); }

    // n records inside the range. Times repeat in runs of three, so records of one time straddle the
    // page boundaries, and they are added out of time order, so ID order is not time order.
    void gravaDentro(int n) {
        for (int i = 0; i < n; ++i) {
            ajusta(em(2014, 2, 1 + (i % 2), 10, 0, (n - i) / 3));
            cache->AddLog("comando", "manual", "9999", i, 5, i % 5 ? "OLA" : "\"aspas\" e ç", 3000);
        }
    }

    // The pieces of a paged reading, with how many calls it took.
    std::pair<std::string, int> lePaginas(std::size_t linhas) {
        PaginasLog paginas(*cache, kIni, kFim, linhas);
        std::string todo;
        int chamadas = 0;
        bool mais = true;
        while (mais) {
            mais = paginas.next(todo);
            ++chamadas;
        }
        return {todo, chamadas};
    }
};

TEST_F(PaginasFixture, PagesTogetherAreTheWholeAnswerForEveryCount) {
    // Records just outside the range on both sides, and a tracked record never completed, are in
    // neither answer.
    ajusta(em(2014, 1, 31, 23, 59, 59, 999));
    cache->AddLog("comando", "manual", "9999", 1, 5, "antes", 3000);
    ajusta(em(2014, 2, 3, 0, 0, 0, 1));
    cache->AddLog("comando", "manual", "9999", 1, 5, "depois", 3000);
    cache->AddLogRastreado("1234", "555");
    struct Caso {
        int registros;
        int chamadas;
    };
    // 0, 1, exactly a page, a page and one, many pages with a part page at the end.
    const Caso casos[] = {{0, 1}, {1, 1}, {kPagina, 2}, {kPagina + 1, 2}, {5 * kPagina + 3, 6}};
    int gravados = 0;
    for (const Caso& caso : casos) {
        gravaDentro(caso.registros - gravados);
        gravados = caso.registros;
        const std::string inteiro = cache->obtemLog(kIni, kFim);
        ASSERT_EQ(nlohmann::json::parse(inteiro).size(), static_cast<std::size_t>(caso.registros));
        const auto [paginado, chamadas] = lePaginas(kPagina);
        EXPECT_EQ(paginado, inteiro) << caso.registros << " registros";
        EXPECT_EQ(chamadas, caso.chamadas) << caso.registros << " registros";
        // Apart, so a piece may also be the whole answer at once.
        EXPECT_EQ(lePaginas(1000).first, inteiro) << caso.registros << " registros";
    }
}

TEST_F(PaginasFixture, RecordsAddedWhileReadingComeLaterAndNoneTwice) {
    gravaDentro(3 * kPagina);
    PaginasLog paginas(*cache, kIni, kFim, kPagina);
    std::string todo;
    ASSERT_TRUE(paginas.next(todo));
    // Recorded "now", a time later than every record read so far, and one at a time already passed.
    ajusta(em(2014, 2, 2, 23, 0, 0));
    cache->AddLog("comando", "manual", "9999", 1, 5, "novo", 3000);
    ajusta(em(2014, 2, 1, 0, 0, 0));
    cache->AddLog("comando", "manual", "9999", 1, 5, "passado", 3000);
    while (paginas.next(todo)) {
    }
    std::set<int> ids;
    for (const auto& registro : nlohmann::json::parse(todo))
        EXPECT_TRUE(ids.insert(registro["ID"].get<int>()).second) << registro.dump();
    EXPECT_EQ(ids.size(), 3 * kPagina + 1);
    EXPECT_TRUE(ids.contains(3 * kPagina + 1));
}

} // namespace
