// Loading the scanner library with dlopen and looking up its functions.
#include "BibliotecaScanner.h"

#include "BibliotecaAlgoritmo.h"
#include "LibraryLoader.h"
#include "SimuladorAlgoritmo.h"
#include "base/OperatorLog.h"
#include "config/TConfigIni.h"

#include <dlfcn.h>

namespace velmar {

std::shared_ptr<BibliotecaScanner> BibliotecaScanner::carrega(const std::string& caminho, std::string* erro) {
    std::string motivo;
    std::shared_ptr<BibliotecaScanner> biblioteca;
    // The path and its setting name go to openTrustedLibrary. It shares motivo with every lookup
    // below, so the logged reason names the step that failed.
    if (void* handle = openTrustedLibrary(caminho, "CONFIG/LIB_FINGER_SCANNER", motivo)) {
        // Owning the handle from here lets the reset after a failed lookup dlclose it.
        biblioteca.reset(new BibliotecaScanner(handle, caminho));
        auto& f = biblioteca->funcoes_;
        // All six functions must be exported; the chain stops at the first one missing.
        if (!(findFunction(handle, "ftrScanGetInterfaces", f.ftrScanGetInterfaces, motivo) &&
              findFunction(handle, "ftrScanOpenDeviceOnInterface", f.ftrScanOpenDeviceOnInterface, motivo) &&
              findFunction(handle, "ftrScanGetSerialNumber", f.ftrScanGetSerialNumber, motivo) &&
              findFunction(handle, "ftrScanCloseDevice", f.ftrScanCloseDevice, motivo) &&
              findFunction(handle, "ftrScanSetDiodesStatus", f.ftrScanSetDiodesStatus, motivo) &&
              findFunction(handle, "ftrSetBaseInterface", f.ftrSetBaseInterface, motivo)))
            biblioteca.reset();
    }
    if (biblioteca)
        return biblioteca;
    // The same single line reports a refused file or a missing function, with "(vazio)" for an
    // empty path.
    escreveLog("Biblioteca do leitor biométrico não carregada: " + (caminho.empty() ? "(vazio)" : caminho) +
               ": " + motivo);
    if (erro)
        *erro = motivo;
    return nullptr;
}

std::string BibliotecaScanner::caminhoConfigurado(const TConfigIni& config) {
    return config.ler("CONFIG", "LIB_FINGER_SCANNER");
}

BibliotecaScanner::~BibliotecaScanner() {
    // Only the last owner unloads the library. If ligaFonteQuadros joined it to an algorithm
    // library, desligaFonteQuadros must run first, or that library keeps pointers into unloaded
    // code.
    dlclose(handle_);
}

void* BibliotecaScanner::simbolo(const char* nome) const {
    // nullptr when the library does not export the name; the join below relies on this to detect
    // the simulated pair.
    return dlsym(handle_, nome);
}

bool BibliotecaScanner::ligaFonteQuadros(const BibliotecaAlgoritmo& algoritmo) const {
    // The reading function comes from this library and its setter from the algorithm library. The
    // capture-done pair is looked up the same way.
    auto le = reinterpret_cast<VelmarSimLeQuadro_t>(simbolo("VelmarSimLeQuadro"));
    auto define =
        reinterpret_cast<VelmarSimDefineFonteQuadros_t>(algoritmo.simbolo("VelmarSimDefineFonteQuadros"));
    auto feita = reinterpret_cast<VelmarSimCapturaFeita_t>(simbolo("VelmarSimCapturaFeita"));
    auto defineFeita =
        reinterpret_cast<VelmarSimDefineCapturaFeita_t>(algoritmo.simbolo("VelmarSimDefineCapturaFeita"));
    // Without both halves of the frame source nothing is changed, including the optional
    // capture-done hook.
    if (!le || !define)
        return false;
    // The capture-done hook is optional. It is installed only when both its halves exist, and
    // before the frame source is set.
    if (feita && defineFeita)
        defineFeita(feita);
    define(le, nullptr);
    return true;
}

void BibliotecaScanner::desligaFonteQuadros(const BibliotecaAlgoritmo& algoritmo) const {
    auto define =
        reinterpret_cast<VelmarSimDefineFonteQuadros_t>(algoritmo.simbolo("VelmarSimDefineFonteQuadros"));
    // The frame source is cleared only when this library exports the reader function, the one case
    // in which ligaFonteQuadros could have set it.
    if (define && simbolo("VelmarSimLeQuadro"))
        define(nullptr, nullptr);
    // The capture-done hook is cleared whenever the algorithm library has the setter, even if it
    // was never set.
    if (auto defineFeita =
            reinterpret_cast<VelmarSimDefineCapturaFeita_t>(algoritmo.simbolo("VelmarSimDefineCapturaFeita")))
        defineFeita(nullptr);
}

} // namespace velmar
