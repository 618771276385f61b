// Keypad '#' on a simulated controller -> central server (the test double on loopback, TLS) -> scripted
// "comando" reply -> relay pulse in the simulator: latency per event and events per second.
#include "../tests/CentralFixture.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using namespace velmar;
using namespace velmar::testing;
using namespace std::chrono;
using json = nlohmann::ordered_json;

int main() {
    constexpr const char* kPLC = "0000000000009876";
    constexpr int kEventos = 1000;
    CentralFixture f(true);
    f.server->respondeComunicaCliente([&](const json&) {
        return json(json{
            {"metodo", "comando"},
            {"numeroSerie", kPLC},
            {"nRele", 1},
            {"releTempo", 1},
            {"texto", "OK"},
            {"txttempo",
             0}}.dump());
    });
    f.criaLink();
    if (!f.conecta()) {
        std::fprintf(stderr, "central_bench: the link never came up\n");
        return 1;
    }
    const HidHandle h = f.sim->plugController(kPLC);
    waitUntil([&] {
        const auto l = f.usb->listaPLC();
        return std::find(l.begin(), l.end(), kPLC) != l.end();
    });
    auto plc = std::make_unique<TVelmar>(*f.usb);
    plc->InicializaPLC(kPLC);
    plc->setOnTextoRecebido([&](TVelmar&, const std::string& texto, const std::string& ns) {
        f.ctrl->comunicaCliente("http://pagina", texto, ns, "teclado", true);
    });
    [[maybe_unused]] auto sobra = f.ctrl->add(kPLC, std::move(plc));
    // The operator log is not what is measured: keep the recorder from growing without end.
    f.log.clear();

    std::vector<double> ms;
    ms.reserve(kEventos);
    const auto inicio = steady_clock::now();
    for (int i = 0; i < kEventos; ++i) {
        const std::size_t antes = f.sim->pulseCount(h);
        f.sim->pressKey(h, '1');
        const auto t0 = steady_clock::now();
        f.sim->pressKey(h, '#');
        // A tight poll: the tests' 2 ms step would be most of what is measured.
        const auto prazo = t0 + seconds(10);
        while (f.sim->pulseCount(h) <= antes && steady_clock::now() < prazo)
            std::this_thread::sleep_for(microseconds(20));
        if (f.sim->pulseCount(h) <= antes) {
            std::fprintf(stderr, "central_bench: event %d never pulsed the relay\n", i);
            return 1;
        }
        ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
        if (i % 100 == 0) {
            f.log.clear();
            std::fprintf(stderr, "central_bench: %d events\n", i);
        }
    }
    const double total = duration<double>(steady_clock::now() - inicio).count();
    std::sort(ms.begin(), ms.end());
    const double mediana = ms[ms.size() / 2];
    const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    std::printf("BENCH central median_ms=%.3f p99_ms=%.3f events_per_s=%.1f\n", mediana, p99,
                kEventos / total);
    return 0;
}
