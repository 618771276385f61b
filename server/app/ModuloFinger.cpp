// Choosing and creating the fingerprint module of the configured reader make.
#include "ModuloFinger.h"

#include "FingerLibraries.h"
#include "ProgramModule.h"
#include "base/OperatorLog.h"
#include "base/TextRules.h"
#include "config/TConfigIni.h"

namespace velmar {

namespace {

// The libfprint make lives in a module of its own (libfprint, GLib and the USB stack under them are
// mapped only by a program that uses that make); nullptr with a log line when it cannot be loaded.
std::unique_ptr<TDMFinger> carregaModuloLibfprint(FingerHost& host, MainLoop& loop) {
    using Cria = TDMFinger* (*)(FingerHost&, MainLoop&);
    std::string erro;
    auto cria = reinterpret_cast<Cria>(
        ProgramModule::entryPoint("velmarsrv-libfprint.so", "velmar_create_libfprint_module", erro));
    if (!cria) {
        escreveLog("Leitor biométrico libfprint indisponível: " + erro);
        return nullptr;
    }
    return std::unique_ptr<TDMFinger>(cria(host, loop));
}

} // namespace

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
            modulo.dmFinger = carregaModuloLibfprint(host, loop);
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
