// The reader maker's two libraries for this run: the simulated pair beside the program in simulation
// mode, else the files the settings CONFIG/LIB_FINGER_ALGORITMO and CONFIG/LIB_FINGER_SCANNER name.
#pragma once

#include "finger/sdk/BibliotecaAlgoritmo.h"
#include "finger/sdk/BibliotecaScanner.h"

#include <memory>
#include <string>

namespace velmar {

struct FingerLibraries {
    std::shared_ptr<BibliotecaAlgoritmo> algoritmo; // nullptr when missing (one operator log line)
    std::shared_ptr<BibliotecaScanner> scanner;     // nullptr when missing (one operator log line)
};

FingerLibraries carregaBibliotecasFinger(bool simulate);

// Where the simulated library called nome is: the program's own folder, else the private library folder
// of an installed program. Empty when neither holds it.
std::string bibliotecaSimulada(const std::string& nome);

} // namespace velmar
