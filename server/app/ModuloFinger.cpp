// Choosing and creating the fingerprint module of the configured reader make.
#include "ModuloFinger.h"

#include "FingerLibraries.h"
#include "base/OperatorLog.h"
#include "base/TextRules.h"
#include "config/TConfigIni.h"
#include "fprint/CriaModuloLibfprint.h"

namespace velmar {

std::string marcaLeitorDigital(const TConfigIni& config) {
    // Typed by hand into config.ini: any letter case, blanks around it ignored.
    const std::string lido = config.LeitorDigital();
    const std::string_view valor = text::trim(lido);
    if (valor.empty() || text::equalsNoCase(valor, "futronic"))
        return "futronic";
    if (text::equalsNoCase(valor, "griaule"))
        return "griaule";
    if (text::equalsNoCase(valor, "libfprint"))
        return "libfprint";
    escreveLog("CONFIG/LEITOR_DIGITAL desconhecido: \"" + lido + "\"; usando futronic");
    return "futronic";
}

ModuloFinger criaModuloFinger(FingerHost& host, MainLoop& loop, const TConfigIni& config, bool simulate,
                              bool comDigitais, std::function<void(const std::string&)> caixaMensagem) {
    ModuloFinger modulo;
    modulo.marca = marcaLeitorDigital(config);
    escreveLog("Leitor biométrico: " + modulo.marca);
    if (modulo.marca == "libfprint") {
        // libfprint finds its own readers (its virtual devices in tests); the simulated reader world
        // belongs to the other two makes.
        if (comDigitais)
            modulo.dmFinger = criaModuloLibfprint(host, loop);
        return modulo;
    }
    if (modulo.marca == "griaule") {
        std::shared_ptr<BibliotecaControle> controle = carregaBibliotecaControle(config, simulate);
        if (simulate)
            modulo.leitoresSimulados = SimulatedReaders::over(carregaScannerSimulado());
        if (comDigitais)
            modulo.dmFinger =
                TDMFinger::criaGriaule(host, loop, std::move(controle), std::move(caixaMensagem));
        return modulo;
    }
    const FingerLibraries bibliotecas = carregaBibliotecasFinger(config, simulate);
    if (simulate)
        modulo.leitoresSimulados = SimulatedReaders::over(bibliotecas.scanner);
    if (comDigitais)
        modulo.dmFinger =
            TDMFinger::criaFutronic(host, loop, bibliotecas.algoritmo, bibliotecas.scanner, !simulate);
    return modulo;
}

} // namespace velmar
