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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

fs::path pastaTemporaria() {
    char modelo[] = "/tmp/finger_bench_XXXXXX";
    if (!mkdtemp(modelo)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return modelo;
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

// Seconds per enrolment in the store: median of a few rounds of single-commit inserts.
double segundosPorCadastro(TDM& dm, const BibliotecaAlgoritmo& lib) {
    const TTemplateFinger t = modelo(lib, kGrande + 1);
    std::vector<double> rodadas;
    for (int r = 0; r < 7; ++r) {
        constexpr int kPorRodada = 200;
        const auto inicio = steady_clock::now();
        for (int i = 0; i < kPorRodada; ++i)
            TTemplateFinger::Cadastrar(t, &dm);
        rodadas.push_back(duration<double>(steady_clock::now() - inicio).count() / kPorRodada);
        TTemplateFinger::ApagarUsuario(t.Usuario, &dm);
    }
    return mediana(rodadas);
}

} // namespace

int main() {
    std::string erro;
    auto lib = BibliotecaAlgoritmo::carrega(SIM_ALGORITMO, &erro);
    if (!lib) {
        std::fprintf(stderr, "simulated algorithm library not loaded: %s\n", erro.c_str());
        return 1;
    }
    const fs::path pasta = pastaTemporaria();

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

    const double cadastroGrande = segundosPorCadastro(grande, *lib);
    const double cadastroPequeno = segundosPorCadastro(pequeno, *lib);
    const double razao = cadastroGrande / cadastroPequeno;

    std::printf("identify one probe among %d templates: %.3f ms (median of %zu)\n", kGrande, identificaMs,
                tempos.size());
    std::printf("enrol one template: %.1f us with %d rows, %.1f us with %d rows\n", cadastroGrande * 1e6,
                kGrande, cadastroPequeno * 1e6, kPequeno);
    std::error_code ec;
    fs::remove_all(pasta, ec);
    std::printf("BENCH finger-core identify_10k_ms=%.3f enrol_ratio=%.2f\n", identificaMs, razao);
    return 0;
}
