// Measures the device link on a simulated controller: command to pulse report, and one read cycle.
#include "base/HeadlessMainLoop.h"
#include "device/TControladorUSB.h"
#include "device/TVelmar.h"
#include "device/hid/SimulatedHidLibrary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace velmar;
using Clock = std::chrono::steady_clock;

namespace {

// Sorts a copy and takes the element at p·(n−1), rounded down: with 2900 samples, p = 0.99 gives
// index 2870 and p = 1.0 the largest value.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    return v[at];
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

} // namespace

int main() {
    HeadlessMainLoop loop;
    auto sim = std::make_shared<SimulatedHidLibrary>();
    std::vector<double> comando, leitura;
    {
        // The scope ends both objects before the percentiles are printed; plc is declared after
        // usb, so it is destroyed first, while the enumerator it registered with still exists.
        TControladorUSB usb(loop, sim);
        const std::string serie = "0000000000000001";
        const HidHandle h = sim->plugController(serie);
        // Lets the main loop handle the plug notification before the controller is bound by its
        // serial number.
        loop.drain();
        TVelmar plc(usb);
        plc.InicializaPLC(serie);

        // Command to pulse report on the controller: comando only queues; the command thread sends.
        constexpr int kComandos = 3000;
        for (int i = 0; i < kComandos; ++i) {
            // A pulse is detected by the count changing from this value, not by its absolute size.
            const std::size_t antes = sim->pulseCount(h);
            const auto t0 = Clock::now();
            // With empty text, the command thread returns right after the pulse, so only the pulse
            // path is timed.
            plc.comando(1, 1, "", 0);
            // Caps the wait at two seconds so a lost pulse ends the run with an error instead of
            // hanging it.
            const auto deadline = t0 + std::chrono::seconds(2);
            while (sim->pulseCount(h) == antes && Clock::now() < deadline)
                std::this_thread::yield();
            // The latency uses the time the simulator stamped on the pulse, so the yield loop's
            // delay in noticing it is left out.
            const auto pulse = sim->lastPulse(h);
            if (sim->pulseCount(h) == antes || !pulse) {
                std::fprintf(stderr, "pulse %d never arrived\n", i);
                return 1;
            }
            // 3000 commands less 100 gives 2900 samples.
            if (i >= 100) // warm-up left out
                comando.push_back(micros(pulse->steady - t0));
        }

        // One read cycle: a key report arrives, the main loop reads it, echoes it and raises the event.
        Clock::time_point fim;
        int eventos = 0;
        // drain() runs the read cycle on this thread, so after it returns, fim holds the time of
        // this key's event.
        plc.setOnTeclaPressionada([&](TVelmar&, const std::string&, const std::string&) {
            fim = Clock::now();
            ++eventos;
        });
        constexpr int kTeclas = 5000;
        const auto inicio = Clock::now();
        for (int i = 0; i < kTeclas; ++i) {
            // A '*' every tenth key clears the buffer, so the echo holds at most nine digits.
            if (i % 10 == 9) { // keep the echo short, as a person typing would
                sim->pressKey(h, '*');
                loop.drain();
            }
            const auto t0 = Clock::now();
            sim->pressKey(h, static_cast<char>('0' + i % 10));
            loop.drain();
            if (i >= 100)
                leitura.push_back(micros(fim - t0));
        }
        // 5000 digits plus 500 '*' presses makes 5500 read cycles.
        std::printf("read cycles: %.2f us per key over the whole run (key presses and '*' included)\n",
                    micros(Clock::now() - inicio) / (kTeclas + kTeclas / 10));
        // '*' raises a key event too, so 5500 events are expected.
        if (eventos != kTeclas + kTeclas / 10) {
            std::fprintf(stderr, "%d key events for %d keys\n", eventos, kTeclas + kTeclas / 10);
            return 1;
        }
    }

    const double median = percentile(comando, 0.5);
    const double p99 = percentile(comando, 0.99);
    const double readMedian = percentile(leitura, 0.5);
    std::printf("comando -> pulse report: %zu samples, median %.1f us, p99 %.1f us, max %.1f us\n",
                comando.size(), median, p99, percentile(comando, 1.0));
    std::printf("read cycle (key report -> key event, with echo): %zu samples, median %.1f us, p99 %.1f us\n",
                leitura.size(), readMedian, percentile(leitura, 0.99));
    std::printf("goal: median < 200 us, p99 < 2000 us\n");
    std::printf("BENCH device-link median_us=%.1f p99_us=%.1f readcycle_us=%.1f\n", median, p99, readMedian);
    return 0;
}
