// Cost of one event (a tracked record opened and completed) with 1 000 and 1 000 000 records in the
// event log, and the time of a one-day query among 1 000 000 records. Prints one BENCH line at the end.
#include "EventLogFiller.h"
#include "records/SqliteDatabase.h"
#include "records/TdmCache.h"
#include "testing/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace velmar;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// The first day of both filled logs; the one-day query further down asks for the day 500 days
// after it. kPorDia is passed to encheLog as its per-day count.
constexpr local_days kPrimeiroDia{year{2020} / 1 / 1};
constexpr int kPorDia = 1000;

// Takes the vector by value, so sorting leaves the caller's copy alone. With an even count it
// returns the upper middle value (4 values give index 2). With 5 rounds it is index 2, and with 21
// queries index 10. v must not be empty.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds per event: median over a few rounds, so one noisy moment of the shared machine does not decide.
double segundosPorEvento(TdmCache& cache, int eventos) {
    // One entry per round: the round's elapsed time divided by eventos, so eventos must not be
    // zero.
    std::vector<double> rodadas;
    for (int r = 0; r < 5; ++r) {
        const auto inicio = steady_clock::now();
        for (int i = 0; i < eventos; ++i) {
            // Each event is two writes. The tracked record is opened first, and its ID is passed
            // to the completion that fills it in.
            const int id = cache.AddLogRastreado("987654321098765432", std::to_string(i));
            cache.completaLogRastreado(id, "comando", "123456789012345678", 1, 5, "BEM VINDO", 3000);
        }
        rodadas.push_back(duration<double>(steady_clock::now() - inicio).count() / eventos);
    }
    return mediana(rodadas);
}

} // namespace

int main() {
    // 4000 events per round over 5 rounds add 20 000 records to each log during its measurement.
    constexpr int kEventos = 4000;

    const velmar::testing::TempFolder pastaPequena("records-bench");
    const fs::path& pequena = pastaPequena.path();
    bench::encheLog(pequena, 1000, kPrimeiroDia, kPorDia);
    double custo1k = 0;
    {
        // The store lives only inside this block, so it is closed before the large folder is
        // created and filled.
        TdmCache cache(pequena.string());
        custo1k = segundosPorEvento(cache, kEventos);
    }
    std::printf("1 000 records: %.1f us per event, %.0f events/s\n", custo1k * 1e6, 1 / custo1k);

    const velmar::testing::TempFolder pastaGrande("records-bench");
    const fs::path& grande = pastaGrande.path();
    // The fill time is printed on its own and is not part of the BENCH line.
    const auto inicioEnche = steady_clock::now();
    bench::encheLog(grande, 1000000, kPrimeiroDia, kPorDia);
    std::printf("filled 1 000 000 records in %.1f s\n",
                duration<double>(steady_clock::now() - inicioEnche).count());
    double custo1M = 0;
    double consultaMs = 0;
    std::size_t tamanho = 0;
    {
        TdmCache cache(grande.string());
        custo1M = segundosPorEvento(cache, kEventos);
        std::vector<double> consultas;
        const local_days dia = kPrimeiroDia + days{500};
        for (int i = 0; i < 21; ++i) {
            const auto inicio = steady_clock::now();
            // All 21 queries ask for the same day, so tamanho ends as the size of the last,
            // identical, answer.
            tamanho = cache.obtemLog(dia, dia + days{1}).size();
            consultas.push_back(duration<double, std::milli>(steady_clock::now() - inicio).count());
        }
        consultaMs = mediana(consultas);
    }
    std::printf("1 000 000 records: %.1f us per event, %.0f events/s\n", custo1M * 1e6, 1 / custo1M);
    std::printf("one-day query among 1 000 000 records: %.2f ms (median of 21), %zu bytes of JSON\n",
                consultaMs, tamanho);

    // ratio is the large log's cost over the small one's. For example, 20 us against 10 us per
    // event prints 2.00.
    std::printf("BENCH records ratio=%.2f events_per_s_1k=%.0f events_per_s_1M=%.0f query_ms=%.2f\n",
                custo1M / custo1k, 1 / custo1k, 1 / custo1M, consultaMs);
    return 0;
}
