// Loading the algorithm library with dlopen and looking up its functions.
#include "BibliotecaAlgoritmo.h"

#include "ArquivoConfiavel.h"

#include "base/OperatorLog.h"
#include "config/TConfigIni.h"

#include <dlfcn.h>

namespace velmar {

namespace {

template <typename F>
bool procura(void* handle, const char* nome, F& destino, std::string& erro) {
    dlerror();
    void* endereco = dlsym(handle, nome);
    if (!endereco) {
        const char* motivo = dlerror();
        erro = std::string("função ") + nome + " ausente" + (motivo ? std::string(" (") + motivo + ")" : "");
        return false;
    }
    destino = reinterpret_cast<F>(endereco);
    return true;
}

} // namespace

std::shared_ptr<BibliotecaAlgoritmo> BibliotecaAlgoritmo::carrega(const std::string& caminho,
                                                                  std::string* erro) {
    std::string motivo;
    std::shared_ptr<BibliotecaAlgoritmo> biblioteca;
    if (caminho.empty()) {
        motivo = "nenhum arquivo configurado em CONFIG/LIB_FINGER_ALGORITMO";
    } else if (!arquivoConfiavel(caminho, motivo)) {
        // refused: motivo says why
    } else if (void* handle = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        biblioteca.reset(new BibliotecaAlgoritmo(handle, caminho));
        auto& f = biblioteca->funcoes_;
        if (!(procura(handle, "MTInitialize", f.MTInitialize, motivo) &&
              procura(handle, "MTTerminate", f.MTTerminate, motivo) &&
              procura(handle, "MTSetParam", f.MTSetParam, motivo) &&
              procura(handle, "MTGetParam", f.MTGetParam, motivo) &&
              procura(handle, "MTSetBaseTemplate", f.MTSetBaseTemplate, motivo) &&
              procura(handle, "MTIdentifyN", f.MTIdentifyN, motivo) &&
              procura(handle, "MTEnrollX", f.MTEnrollX, motivo)))
            biblioteca.reset();
    } else {
        const char* e = dlerror();
        motivo = e ? e : "arquivo não carregado";
    }
    if (biblioteca)
        return biblioteca;
    escreveLog("Biblioteca do algoritmo biométrico não carregada: " +
               (caminho.empty() ? "(vazio)" : caminho) + ": " + motivo);
    if (erro)
        *erro = motivo;
    return nullptr;
}

std::string BibliotecaAlgoritmo::caminhoConfigurado() {
    return ConfigIni().ler("CONFIG", "LIB_FINGER_ALGORITMO");
}

BibliotecaAlgoritmo::~BibliotecaAlgoritmo() {
    dlclose(handle_);
}

void* BibliotecaAlgoritmo::simbolo(const char* nome) const {
    return dlsym(handle_, nome);
}

} // namespace velmar
