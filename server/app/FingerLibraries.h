// The fingerprint reader libraries for this run: the simulated ones beside the program in simulation
// mode, else the files the settings CONFIG/LIB_FINGER_ALGORITMO, CONFIG/LIB_FINGER_SCANNER and
// CONFIG/LIB_FINGER_CONTROLE name.
#pragma once

#include "finger/sdk/BibliotecaAlgoritmo.h"
#include "finger/sdk/BibliotecaControle.h"
#include "finger/sdk/BibliotecaScanner.h"

#include <memory>
#include <string>

namespace velmar {

class TConfigIni;

struct FingerLibraries {
    std::shared_ptr<BibliotecaAlgoritmo> algoritmo; // nullptr when missing (one operator log line)
    std::shared_ptr<BibliotecaScanner> scanner;     // nullptr when missing (one operator log line)
};

// The first make's two libraries (outside simulation mode, the files config names).
FingerLibraries carregaBibliotecasFinger(const TConfigIni& config, bool simulate);
// The second make's reader control library.
std::shared_ptr<BibliotecaControle> carregaBibliotecaControle(const TConfigIni& config, bool simulate);
// In simulation mode, the simulated scanner library alone: the reader world the simulator drives, whatever
// make the program runs.
std::shared_ptr<BibliotecaScanner> carregaScannerSimulado();

// Where the simulated library called nome is: the program's own folder, else the private library folder
// of an installed program. Empty when neither holds it.
std::string bibliotecaSimulada(const std::string& nome);

} // namespace velmar
