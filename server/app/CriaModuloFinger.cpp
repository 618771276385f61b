// The one place where the reader make is chosen.
#include "CriaModuloFinger.h"

#include "base/OperatorLog.h"
#include "config/TConfigIni.h"
#include "fprint/CriaModuloLibfprint.h"

namespace velmar {

std::unique_ptr<TDMFinger> criaModuloFinger(FingerHost& host, const FingerLibraries& bibliotecas,
                                            bool simulate) {
    const std::string leitor = ConfigIni().ler("CONFIG", "LEITOR_DIGITAL");
    if (leitor == "libfprint")
        return criaModuloLibfprint(host);
    if (!leitor.empty() && leitor != "futronic")
        escreveLog("LEITOR_DIGITAL desconhecido: " + leitor + "; usando futronic");
    // The simulated readers tell their own plugs; real ones are watched through udev.
    return TDMFinger::criaFutronic(host, bibliotecas.algoritmo, bibliotecas.scanner, !simulate);
}

} // namespace velmar
