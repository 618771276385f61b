// Choosing and creating the fingerprint module of the configured reader make.
#include "ModuloFinger.h"

#include "FingerLibraries.h"
#include "base/OperatorLog.h"
#include "config/TConfigIni.h"

namespace velmar {

std::string marcaLeitorDigital() {
    const std::string valor = ConfigIni().LeitorDigital();
    if (valor.empty() || valor == "futronic")
        return "futronic";
    if (valor == "griaule")
        return "griaule";
    escreveLog("CONFIG/LEITOR_DIGITAL desconhecido: \"" + valor + "\"; usando futronic");
    return "futronic";
}

ModuloFinger criaModuloFinger(FingerHost& host, bool simulate, bool comDigitais,
                              std::function<void(const std::string&)> caixaMensagem) {
    ModuloFinger modulo;
    modulo.marca = marcaLeitorDigital();
    escreveLog("Leitor biométrico: " + modulo.marca);
    if (modulo.marca == "griaule") {
        std::shared_ptr<BibliotecaControle> controle = carregaBibliotecaControle(simulate);
        if (simulate)
            modulo.leitoresSimulados = SimulatedReaders::over(carregaScannerSimulado());
        if (comDigitais)
            modulo.dmFinger = TDMFinger::criaGriaule(host, std::move(controle), std::move(caixaMensagem));
        return modulo;
    }
    const FingerLibraries bibliotecas = carregaBibliotecasFinger(simulate);
    if (simulate)
        modulo.leitoresSimulados = SimulatedReaders::over(bibliotecas.scanner);
    if (comDigitais)
        modulo.dmFinger =
            TDMFinger::criaFutronic(host, bibliotecas.algoritmo, bibliotecas.scanner, !simulate);
    return modulo;
}

} // namespace velmar
