// The fingerprint module of this run, of the reader make the setting CONFIG/LEITOR_DIGITAL chooses, with
// the libraries it needs and, in simulation mode, the simulated readers the simulator drives.
#pragma once

#include "finger/FingerHost.h"
#include "finger/TDMFinger.h"
#include "finger/sdk/SimulatedReaders.h"

#include <functional>
#include <memory>
#include <string>

namespace velmar {

class MainLoop;
class TConfigIni;

struct ModuloFinger {
    std::string marca;                   // the make in use
    std::unique_ptr<TDMFinger> dmFinger; // nullptr when the module stays off
    // Simulation mode: the readers of the simulated world (both makes); nullptr otherwise.
    std::shared_ptr<SimulatedReaders> leitoresSimulados;
};

// The make named by CONFIG/LEITOR_DIGITAL, read once at start: "futronic" (also for an empty value) or
// "griaule" or "libfprint"; any other value is told in the operator log and the default make is used.
std::string marcaLeitorDigital(const TConfigIni& config);

// Loads the chosen make's libraries and, when comDigitais (the template store is open), creates the module.
// caixaMensagem shows the driver's message boxes (the window's, a log line when headless). Call on the main
// loop's thread, loop's; loop and config must outlive the module.
ModuloFinger criaModuloFinger(FingerHost& host, MainLoop& loop, const TConfigIni& config, bool simulate,
                              bool comDigitais, std::function<void(const std::string&)> caixaMensagem);

} // namespace velmar
