// Measures the whole path of a keypad event: '#' typed on a simulated controller, the request at a
// local processing page that answers a "comando" reply at once, the reply carried out, and the pulse
// report at the controller. Prints the latency per event and the events per second through the
// forwarding thread; ends with one BENCH line.
#include "base/HeadlessMainLoop.h"
#include "config/DataFolder.h"
#include "config/TConfigIni.h"
#include "coordination/TPLCCtrl.h"
#include "device/TControladorUSB.h"
#include "device/TVelmar.h"
#include "device/hid/SimulatedHidLibrary.h"
#include "records/TdmCache.h"
#include "testing/TempFolder.h"
#include "testing/TestPage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

using namespace velmar;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Types a code and '#' and lets the main loop read the keys (the event is raised there); returns
// the moment the '#' was pressed.
Clock::time_point digita(SimulatedHidLibrary& sim, HidHandle h, HeadlessMainLoop& loop) {
    for (char c : {'1', '2', '3'})
        sim.pressKey(h, c);
    loop.drain();
    const auto t0 = Clock::now();
    sim.pressKey(h, '#');
    loop.drain();
    return t0;
}

bool esperaPulsos(SimulatedHidLibrary& sim, HidHandle h, std::size_t n) {
    const auto prazo = Clock::now() + std::chrono::seconds(20);
    while (sim.pulseCount(h) < n) {
        if (Clock::now() > prazo)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

int main() {
    const velmar::testing::TempFolder tmp("coordinator-bench");
    const std::string pasta = tmp.str();
    setPastaDadosOverride(pasta);
    auto config = std::make_unique<TConfigIni>(TConfigIni::caminhoIni());
    auto registros = std::make_unique<TdmCache>(pastaPrograma());
    config->setCacheTipo(0); // automatic: every reply also updates the offline list

    auto pagina = std::make_unique<velmar::testing::TestPage>();
    pagina->reply({200, R"({"metodo":"comando","nRele":1,"releTempo":1,"texto":"","txttempo":0})"});
    const std::string link = pagina->url("/proc");

    HeadlessMainLoop loop;
    auto sim = std::make_shared<SimulatedHidLibrary>();
    auto usb = std::make_unique<TControladorUSB>(loop, sim);
    int rc = 0;
    std::vector<double> latencias;
    double eventosPorSegundo = 0;
    {
        TPLCCtrl ctrl(*config, *registros, *usb);
        const std::string serie = "0000000000000001";
        const HidHandle h = sim->plugController(serie);
        loop.drain();
        auto plc = std::make_unique<TVelmar>(*usb);
        plc->InicializaPLC(serie);
        plc->setOnTextoRecebido([&](TVelmar&, const std::string& texto, const std::string& ns) {
            ctrl.comunicaCliente(link, texto, ns, "teclado", true);
        });
        (void)ctrl.add(serie, std::move(plc));

        // Latency: one event at a time, from the '#' to the pulse report at the controller.
        constexpr int kEventos = 1000;
        for (int i = 0; i < kEventos && rc == 0; ++i) {
            const std::size_t antes = sim->pulseCount(h);
            const auto t0 = digita(*sim, h, loop);
            if (!esperaPulsos(*sim, h, antes + 1)) {
                std::fprintf(stderr, "event %d: no pulse\n", i);
                rc = 1;
                break;
            }
            if (i >= 50) // warm-up left out
                latencias.push_back(ms(sim->lastPulse(h)->steady - t0));
        }

        // Throughput: a burst of events typed as fast as the main loop takes them.
        constexpr int kRajada = 2000;
        const std::size_t base = sim->pulseCount(h);
        const auto inicio = Clock::now();
        for (int i = 0; i < kRajada && rc == 0; ++i)
            digita(*sim, h, loop);
        if (rc == 0 && !esperaPulsos(*sim, h, base + kRajada)) {
            std::fprintf(stderr, "burst: %zu of %d pulses\n", sim->pulseCount(h) - base, kRajada);
            rc = 1;
        }
        eventosPorSegundo = kRajada / std::chrono::duration<double>(Clock::now() - inicio).count();
    }
    usb.reset();
    const auto conexoes = pagina->acceptedConnections();
    pagina.reset();
    registros.reset();
    config.reset();
    setPastaDadosOverride("");
    if (rc != 0)
        return rc;

    const double mediana = percentile(latencias, 0.5);
    const double p99 = percentile(latencias, 0.99);
    std::printf("'#' -> pulse report: %zu events, median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                latencias.size(), mediana, p99, percentile(latencias, 1.0));
    std::printf("burst through the forwarding thread: %.0f events/s\n", eventosPorSegundo);
    std::printf("connections the page accepted for all events: %llu\n",
                static_cast<unsigned long long>(conexoes));
    std::printf("goal: median < 2 ms, p99 < 10 ms, >= 1000 events/s\n");
    std::printf("BENCH coordinator median_ms=%.3f p99_ms=%.3f events_per_s=%.0f page_connections=%llu\n",
                mediana, p99, eventosPorSegundo, static_cast<unsigned long long>(conexoes));
    return 0;
}
