// Loading the scanner library with dlopen and looking up its functions.
#include "BibliotecaScanner.h"

#include "ArquivoConfiavel.h"
#include "BibliotecaAlgoritmo.h"
#include "SimuladorAlgoritmo.h"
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

std::shared_ptr<BibliotecaScanner> BibliotecaScanner::carrega(const std::string& caminho, std::string* erro) {
    std::string motivo;
    std::shared_ptr<BibliotecaScanner> biblioteca;
    if (caminho.empty()) {
        motivo = "nenhum arquivo configurado em CONFIG/LIB_FINGER_SCANNER";
    } else if (!arquivoConfiavel(caminho, motivo)) {
        // refused: motivo says why
    } else if (void* handle = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        biblioteca.reset(new BibliotecaScanner(handle, caminho));
        auto& f = biblioteca->funcoes_;
        if (!(procura(handle, "ftrScanGetInterfaces", f.ftrScanGetInterfaces, motivo) &&
              procura(handle, "ftrScanOpenDeviceOnInterface", f.ftrScanOpenDeviceOnInterface, motivo) &&
              procura(handle, "ftrScanGetSerialNumber", f.ftrScanGetSerialNumber, motivo) &&
              procura(handle, "ftrScanCloseDevice", f.ftrScanCloseDevice, motivo) &&
              procura(handle, "ftrScanSetDiodesStatus", f.ftrScanSetDiodesStatus, motivo) &&
              procura(handle, "ftrSetBaseInterface", f.ftrSetBaseInterface, motivo)))
            biblioteca.reset();
    } else {
        const char* e = dlerror();
        motivo = e ? e : "arquivo não carregado";
    }
    if (biblioteca)
        return biblioteca;
    escreveLog("Biblioteca do leitor biométrico não carregada: " + (caminho.empty() ? "(vazio)" : caminho) +
               ": " + motivo);
    if (erro)
        *erro = motivo;
    return nullptr;
}

std::string BibliotecaScanner::caminhoConfigurado() {
    return ConfigIni().ler("CONFIG", "LIB_FINGER_SCANNER");
}

BibliotecaScanner::~BibliotecaScanner() {
    dlclose(handle_);
}

void* BibliotecaScanner::simbolo(const char* nome) const {
    return dlsym(handle_, nome);
}

bool BibliotecaScanner::ligaFonteQuadros(const BibliotecaAlgoritmo& algoritmo) const {
    auto le = reinterpret_cast<VelmarSimLeQuadro_t>(simbolo("VelmarSimLeQuadro"));
    auto define =
        reinterpret_cast<VelmarSimDefineFonteQuadros_t>(algoritmo.simbolo("VelmarSimDefineFonteQuadros"));
    auto feita = reinterpret_cast<VelmarSimCapturaFeita_t>(simbolo("VelmarSimCapturaFeita"));
    auto defineFeita =
        reinterpret_cast<VelmarSimDefineCapturaFeita_t>(algoritmo.simbolo("VelmarSimDefineCapturaFeita"));
    if (!le || !define)
        return false;
    if (feita && defineFeita)
        defineFeita(feita);
    define(le, nullptr);
    return true;
}

void BibliotecaScanner::desligaFonteQuadros(const BibliotecaAlgoritmo& algoritmo) const {
    auto define =
        reinterpret_cast<VelmarSimDefineFonteQuadros_t>(algoritmo.simbolo("VelmarSimDefineFonteQuadros"));
    if (define && simbolo("VelmarSimLeQuadro"))
        define(nullptr, nullptr);
    if (auto defineFeita =
            reinterpret_cast<VelmarSimDefineCapturaFeita_t>(algoritmo.simbolo("VelmarSimDefineCapturaFeita")))
        defineFeita(nullptr);
}

} // namespace velmar
