// Loading the algorithm library with dlopen and looking up its functions.
#include "BibliotecaAlgoritmo.h"

#include "LibraryLoader.h"

#include "base/OperatorLog.h"
#include "config/TConfigIni.h"

#include <dlfcn.h>

namespace velmar {

std::shared_ptr<BibliotecaAlgoritmo> BibliotecaAlgoritmo::carrega(const std::string& caminho,
                                                                  std::string* erro) {
    std::string motivo;
    std::shared_ptr<BibliotecaAlgoritmo> biblioteca;
    // openTrustedLibrary and every findFunction write into the same motivo, so the reason logged
    // below comes from the step that failed.
    if (void* handle = openTrustedLibrary(caminho, "CONFIG/LIB_FINGER_ALGORITMO", motivo)) {
        // From here the object owns the handle, so the reset after a failed lookup runs the
        // destructor and unloads the library again.
        biblioteca.reset(new BibliotecaAlgoritmo(handle, caminho));
        auto& f = biblioteca->funcoes_;
        // The && chain stops at the first missing function; all seven must be exported.
        if (!(findFunction(handle, "MTInitialize", f.MTInitialize, motivo) &&
              findFunction(handle, "MTTerminate", f.MTTerminate, motivo) &&
              findFunction(handle, "MTSetParam", f.MTSetParam, motivo) &&
              findFunction(handle, "MTGetParam", f.MTGetParam, motivo) &&
              findFunction(handle, "MTSetBaseTemplate", f.MTSetBaseTemplate, motivo) &&
              findFunction(handle, "MTIdentifyN", f.MTIdentifyN, motivo) &&
              findFunction(handle, "MTEnrollX", f.MTEnrollX, motivo)))
            biblioteca.reset();
    }
    if (biblioteca)
        return biblioteca;
    // One log line serves both failures, a refused file and a missing function. An empty path is
    // shown as "(vazio)".
    escreveLog("Biblioteca do algoritmo biométrico não carregada: " +
               (caminho.empty() ? "(vazio)" : caminho) + ": " + motivo);
    if (erro)
        *erro = motivo;
    return nullptr;
}

std::string BibliotecaAlgoritmo::caminhoConfigurado(const TConfigIni& config) {
    return config.ler("CONFIG", "LIB_FINGER_ALGORITMO");
}

BibliotecaAlgoritmo::~BibliotecaAlgoritmo() {
    // Only the last shared_ptr owner reaches this point. After it, the pointers in f() point into
    // unloaded code.
    dlclose(handle_);
}

void* BibliotecaAlgoritmo::simbolo(const char* nome) const {
    // Looks up a symbol of the already loaded library; nullptr when the library does not export
    // it.
    return dlsym(handle_, nome);
}

} // namespace velmar
