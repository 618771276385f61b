// A finger placed on a simulated reader until its user id reaches the processing page (a local test
// page), with 1 000 enrolled templates: median and p99 over 200 identifications, and the share of the
// identification walk measured apart. Prints one BENCH line at the end.
#include "../tests/FingerTestSupport.h"
#include "../tests/MundoSimulado.h"
#include "finger/TDMFinger.h"
#include "finger/TFingerFutronic.h"
#include "finger/TFingerFuttronicIdentificadorLocal.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace velmar;
using namespace std::chrono;

namespace {

constexpr int kTemplates = 1000, kRodadas = 200;

double percentil(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Forwards an identified user to the page the way the coordinator does: one form POST.
class HostParaPagina : public FingerHost {
public:
    explicit HostParaPagina(int porta) : cliente_("127.0.0.1", porta) {}
    std::string NumSeriePLCPadrao() override { return "SEM_PLC"; }
    void comando(const std::string&, int, int, const std::string&, int) override {}
    void textoRecebido(const std::string& texto, const std::string& ns,
                       const std::string& dispositivo) override {
        cliente_.Post("/processa", "info=" + texto + "&nsLeitor=" + ns + "&dispositivo=" + dispositivo,
                      "application/x-www-form-urlencoded");
    }
    bool querImagem() override { return false; }
    void BMPRecebido(const std::string&, const std::string&, const std::string&) override {}
    void leitorNaLista(const std::string&) override {}
    void leitorForaDaLista(const std::string&) override {}
    void registraOnline(const std::string&) override {}
    void registraOffline(const std::string&) override {}

private:
    velmar::testing::TestClient cliente_;
};

} // namespace

int main() {
    const velmar::testing::TempFolder pasta("finger-bench");
    velmar::testing::MundoSimulado mundo;
    velmar::testing::LacoDeTeste laco;
    velmar::testing::TestPage pagina;
    pagina.reply(velmar::testing::ScriptedReply{200, "{}"});
    TDM dm((pasta / "Digitais.bin").string());
    for (int i = 0; i < kTemplates; ++i)
        TTemplateFinger::Cadastrar(
            velmar::testing::fazTemplate(
                std::to_string(1000 + i), 1,
                velmar::testing::capturaSimulada(*mundo.algoritmo, "dedo" + std::to_string(i), 1)),
            &dm);
    const int leitor = mundo.pluga("BENCH001");
    HostParaPagina host(pagina.port());
    // Built as criaFutronic builds it, keeping the driver's type: the rounds look at its capture thread.
    std::unique_ptr<TDMFinger> modulo;
    TFingerFutronic* futronic = nullptr;
    laco.roda([&] {
        auto leitor = std::make_unique<TFingerFutronic>(laco.loop(), mundo.algoritmo, mundo.scanner, false);
        futronic = leitor.get();
        auto identificador = std::make_unique<TFingerFuttronicIdentificadorLocal>(mundo.algoritmo, 0, &dm);
        const bool disponivel = identificador->disponivel();
        modulo = std::make_unique<TDMFinger>(host, std::move(leitor), std::move(identificador), disponivel);
    });

    // The last enrolled finger: the walk passes every template before it accepts.
    const std::string dedo = "dedo" + std::to_string(kTemplates - 1);
    std::vector<double> total;
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < kRodadas; ++i) {
        const auto inicio = steady_clock::now();
        mundo.colocaDedo(leitor, dedo, 100);
        if (!pagina.waitForRequests(static_cast<std::size_t>(i + 1), 10s)) {
            std::fprintf(stderr, "round %d: the page got nothing\n", i);
            return 1;
        }
        total.push_back(duration<double, std::milli>(steady_clock::now() - inicio).count());
        // Wait until the library has seen the empty sensor (that ends the hold of the last capture):
        // a finger placed before would count as the same one still lying there.
        velmar::testing::waitUntil([&] { return futronic->ThreadFutronic()->contextos()[0].OutroDedo == 0; });
    }

    // The identification walk alone, on the same entry kind the capture fills.
    std::vector<double> identifica;
    TSensorEscopo entrada("BENCH001");
    const auto sonda =
        velmar::testing::capturaSimulada(*mundo.algoritmo, dedo, 77, 100, FTR_PROPOSITO_IDENTIFICACAO);
    for (int i = 0; i < kRodadas; ++i) {
        entrada.Template.defineTpt(sonda.data(), sonda.size());
        const auto inicio = steady_clock::now();
        modulo->FingerIdentificador().identificar(entrada);
        identifica.push_back(duration<double, std::milli>(steady_clock::now() - inicio).count());
        if (entrada.Template.Usuario != std::to_string(1000 + kTemplates - 1)) {
            std::fprintf(stderr, "identification found \"%s\"\n", entrada.Template.Usuario.c_str());
            return 1;
        }
    }
    laco.roda([&] { modulo.reset(); });

    const double mediana = percentil(total, 0.5), p99 = percentil(total, 0.99);
    const double identificaMs = percentil(identifica, 0.5);
    std::printf(
        "finger placed -> user id at the page, %d templates, %d rounds: median %.2f ms, p99 %.2f ms\n",
        kTemplates, kRodadas, mediana, p99);
    std::printf("  identification walk alone: median %.2f ms; capture, hand-over and page: about %.2f ms\n",
                identificaMs, mediana - identificaMs);
    std::printf("BENCH finger median_ms=%.2f p99_ms=%.2f identify_ms=%.2f\n", mediana, p99, identificaMs);
    return 0;
}
