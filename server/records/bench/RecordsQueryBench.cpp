// A log query over 300 000 records: its time, the memory it takes at its peak against the size of its
// answer, and what recording an event costs while such queries run on another thread (recording must
// not wait for them). Prints one BENCH line at the end.
#include "EventLogFiller.h"
#include "records/SqliteDatabase.h"
#include "records/TdmCache.h"
#include "testing/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace velmar;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

constexpr local_days kPrimeiroDia{year{2020} / 1 / 1};
constexpr int kRegistros = 300000;
constexpr int kPorDia = 1000;
// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb(const std::string& campo) {
    std::ifstream in("/proc/self/status");
    std::string linha;
    while (std::getline(in, linha))
        if (linha.starts_with(campo + ":"))
            return std::atol(linha.c_str() + campo.size() + 1);
    return 0;
}

// Sets the peak resident size back to the current one, so the next peak is the query's own.
void zeraPico() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Processor time of the calling thread so far.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double percentil(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * (v.size() - 1))];
}

} // namespace

int main() {
    const velmar::testing::TempFolder tmp("records-query-bench");
    const fs::path& pasta = tmp.path();
    bench::encheLog(pasta, kRegistros, kPrimeiroDia, kPorDia);
    TdmCache cache(pasta.string());
    const local_days ini = kPrimeiroDia;
    const local_days fim = kPrimeiroDia + days{kRegistros / kPorDia};

    std::vector<double> tempos;
    std::vector<double> temposCpu; // the thread's processor time: what the query costs on a busy machine
    double picoMb = 0;
    std::size_t tamanho = 0;
    for (int i = 0; i < 5; ++i) {
        const long antes = statusKb("VmRSS");
        zeraPico();
        const auto inicio = steady_clock::now();
        const double inicioCpu = cpuMs();
        tamanho = cache.obtemLog(ini, fim).size();
        temposCpu.push_back(cpuMs() - inicioCpu);
        tempos.push_back(duration<double, std::milli>(steady_clock::now() - inicio).count());
        picoMb = std::max(picoMb, (statusKb("VmHWM") - antes) / 1024.0);
    }
    const double consultaMs = percentil(tempos, 0.5);
    const double consultaCpuMs = percentil(temposCpu, 0.5);
    const double respostaMb = tamanho / (1024.0 * 1024.0);
    std::printf("query over %d records: %.0f ms processor time (median of 5)\n", kRegistros, consultaCpuMs);
    std::printf("query over %d records: %.0f ms (median of 5), answer %.1f MB, peak above the resting size "
                "%.1f MB (%.2f x the answer), resident afterwards %.1f MB\n",
                kRegistros, consultaMs, respostaMb, picoMb, picoMb / respostaMb, statusKb("VmRSS") / 1024.0);

    // Events recorded while another thread runs such queries back to back.
    std::atomic<bool> fim_{false};
    std::thread consultas([&] {
        while (!fim_)
            cache.obtemLog(ini, fim);
    });
    std::vector<double> eventos;
    const auto limite = steady_clock::now() + seconds{8};
    while (steady_clock::now() < limite) {
        const auto inicio = steady_clock::now();
        const int id = cache.AddLogRastreado("987654321098765432", "1234");
        cache.completaLogRastreado(id, "comando", "123456789012345678", 1, 5, "BEM VINDO", 3000);
        eventos.push_back(duration<double, std::milli>(steady_clock::now() - inicio).count());
        std::this_thread::sleep_for(milliseconds{5});
    }
    fim_ = true;
    consultas.join();
    const double p99 = percentil(eventos, 0.99);
    std::printf("%zu events recorded during queries: median %.3f ms, p99 %.3f ms\n", eventos.size(),
                percentil(eventos, 0.5), p99);

    std::printf("BENCH records-query query_300k_ms=%.0f query_300k_cpu_ms=%.0f peak_mb=%.1f answer_mb=%.1f "
                "record_during_query_p99_ms=%.3f\n",
                consultaMs, consultaCpuMs, picoMb, respostaMb, p99);
    return 0;
}
