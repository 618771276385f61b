// Identification of one probe against 10 000 enrolled templates through the simulated algorithm library
// (the linear walk), and the store's cost of enrolling one template with 10 000 rows present against
// 10 rows. Prints one BENCH line at the end.
#include "finger/TDM.h"
#include "finger/TFingerFuttronicIdentificadorLocal.h"
#include "finger/TSensorEscopo.h"
#include "finger/TTemplateFinger.h"
#include "finger/sdk/BibliotecaAlgoritmo.h"
#include "finger/sdk/SimuladorAlgoritmo.h"
#include "records/SqliteDatabase.h"
#include "testing/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace velmar;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

constexpr int kGrande = 10000, kPequeno = 10;

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<std::uint8_t> captura(const BibliotecaAlgoritmo& lib, const std::string& dedo,
                                  std::uint32_t semente) {
    auto cria = reinterpret_cast<VelmarSimCriaTemplate_t>(lib.simbolo("VelmarSimCriaTemplate"));
    std::vector<std::uint8_t> bytes(VELMAR_SIM_TAMANHO_MAXIMO);
    FTR_DATA saida{static_cast<std::uint32_t>(bytes.size()), bytes.data()};
    if (!cria || cria(dedo.c_str(), 100, semente, FTR_PROPOSITO_CADASTRO, &saida) != FTR_RC_OK) {
        std::fprintf(stderr, "simulated library cannot make templates\n");
        std::exit(1);
    }
    bytes.resize(saida.dwSize);
    return bytes;
}

TTemplateFinger modelo(const BibliotecaAlgoritmo& lib, int i) {
    TTemplateFinger t;
    t.Usuario = std::to_string(100000 + i);
    t.IndiceDedo = 1 + i % 10;
    const auto bytes = captura(lib, "dedo" + std::to_string(i), 1);
    t.defineTpt(bytes.data(), bytes.size());
    return t;
}

// Fills a store with n templates in one transaction (through the store's own insert would cost n commits).
void enche(TDM& dm, const BibliotecaAlgoritmo& lib, int n) {
    dm.comBanco([](SqliteDatabase& db) { db.exec("BEGIN"); });
    for (int i = 0; i < n; ++i)
        TTemplateFinger::Cadastrar(modelo(lib, i), &dm);
    dm.comBanco([](SqliteDatabase& db) { db.exec("COMMIT"); });
}

// CPU seconds this thread has used (user and system): unlike wall time it does not count the moments
// other processes of the shared machine hold the processor.
double segundosCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Custo {
    double cpu;    // CPU seconds per enrolment
    double parede; // wall seconds per enrolment
};

// The cost of one enrolment in each store: single-commit inserts, in rounds that alternate between the two
// stores so that a noisy moment hits both alike; the median round of each.
std::pair<Custo, Custo> custoPorCadastro(TDM& grande, TDM& pequeno, const BibliotecaAlgoritmo& lib) {
    const TTemplateFinger t = modelo(lib, kGrande + 1);
    std::vector<double> cpu[2], parede[2];
    TDM* stores[2] = {&grande, &pequeno};
    for (int r = 0; r < 21; ++r) {
        for (int s = 0; s < 2; ++s) {
            constexpr int kPorRodada = 100;
            const double cpuInicio = segundosCpu();
            const auto inicio = steady_clock::now();
            for (int i = 0; i < kPorRodada; ++i)
                TTemplateFinger::Cadastrar(t, stores[s]);
            parede[s].push_back(duration<double>(steady_clock::now() - inicio).count() / kPorRodada);
            cpu[s].push_back((segundosCpu() - cpuInicio) / kPorRodada);
            TTemplateFinger::ApagarUsuario(t.Usuario, stores[s]);
        }
    }
    return {{mediana(cpu[0]), mediana(parede[0])}, {mediana(cpu[1]), mediana(parede[1])}};
}

} // namespace

int main() {
    std::string erro;
    auto lib = BibliotecaAlgoritmo::carrega(SIM_ALGORITMO, &erro);
    if (!lib) {
        std::fprintf(stderr, "simulated algorithm library not loaded: %s\n", erro.c_str());
        return 1;
    }
    const velmar::testing::TempFolder tmp("finger-core-bench");
    const fs::path& pasta = tmp.path();

    TDM grande((pasta / "grande.bin").string());
    enche(grande, *lib, kGrande);
    TDM pequeno((pasta / "pequeno.bin").string());
    enche(pequeno, *lib, kPequeno);

    // The probe is the last enrolled finger, so the walk compares all 10 000 templates.
    TFingerFuttronicIdentificadorLocal matcher(lib, 0, &grande);
    matcher.SetarRigidezIdentificacao(199);
    TSensorEscopo leitor("BENCH");
    const auto sonda = captura(*lib, "dedo" + std::to_string(kGrande - 1), 2);
    std::vector<double> tempos;
    for (int r = 0; r < 21; ++r) {
        leitor.Template.defineTpt(sonda.data(), sonda.size());
        const auto inicio = steady_clock::now();
        const bool achou = matcher.identificar(leitor);
        tempos.push_back(duration<double, std::milli>(steady_clock::now() - inicio).count());
        if (!achou || leitor.Template.Usuario != std::to_string(100000 + kGrande - 1)) {
            std::fprintf(stderr, "the probe was not identified\n");
            return 1;
        }
    }
    const double identificaMs = mediana(tempos);

    const auto [cadastroGrande, cadastroPequeno] = custoPorCadastro(grande, pequeno, *lib);
    const double razao = cadastroGrande.cpu / cadastroPequeno.cpu;

    std::printf("identify one probe among %d templates: %.3f ms (median of %zu)\n", matcher.qtdDigitais(),
                identificaMs, tempos.size());
    std::printf(
        "enrol one template, CPU (wall): %.1f us (%.1f us) with %d rows, %.1f us (%.1f us) with %d rows\n",
        cadastroGrande.cpu * 1e6, cadastroGrande.parede * 1e6, kGrande, cadastroPequeno.cpu * 1e6,
        cadastroPequeno.parede * 1e6, kPequeno);
    std::printf("BENCH finger-core identify_10k_ms=%.3f enrol_ratio=%.2f\n", identificaMs, razao);
    return 0;
}
