// Loading the reader control library with dlopen and looking up its functions.
#include "BibliotecaControle.h"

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

std::shared_ptr<BibliotecaControle> BibliotecaControle::carrega(const std::string& caminho,
                                                                std::string* erro) {
    std::string motivo;
    std::shared_ptr<BibliotecaControle> biblioteca;
    if (caminho.empty()) {
        motivo = "nenhum arquivo configurado em CONFIG/LIB_FINGER_CONTROLE";
    } else if (!arquivoConfiavel(caminho, motivo)) {
        // refused: motivo says why
    } else if (void* handle = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        biblioteca.reset(new BibliotecaControle(handle, caminho));
        auto& f = biblioteca->funcoes_;
        if (!(procura(handle, "GrxInitialize", f.Initialize, motivo) &&
              procura(handle, "GrxCapInitialize", f.CapInitialize, motivo) &&
              procura(handle, "GrxFinalize", f.Finalize, motivo) &&
              procura(handle, "GrxCapFinalize", f.CapFinalize, motivo) &&
              procura(handle, "GrxCreateContext", f.CreateContext, motivo) &&
              procura(handle, "GrxDestroyContext", f.DestroyContext, motivo) &&
              procura(handle, "GrxSetIdentifyParameters", f.SetIdentifyParameters, motivo) &&
              procura(handle, "GrxGetIdentifyParameters", f.GetIdentifyParameters, motivo) &&
              procura(handle, "GrxCapStartCapture", f.CapStartCapture, motivo) &&
              procura(handle, "GrxCapStopCapture", f.CapStopCapture, motivo) &&
              procura(handle, "GrxExtract", f.Extract, motivo) &&
              procura(handle, "GrxIdentifyPrepare", f.IdentifyPrepare, motivo) &&
              procura(handle, "GrxIdentify", f.Identify, motivo) &&
              procura(handle, "GrxVerify", f.Verify, motivo) &&
              procura(handle, "GrxBiometricDisplay", f.BiometricDisplay, motivo) &&
              procura(handle, "GrxCapRawImageToHandle", f.CapRawImageToHandle, motivo) &&
              procura(handle, "GrxCapSaveRawImageToFile", f.CapSaveRawImageToFile, motivo) &&
              procura(handle, "GrxGetGrFingerVersion", f.GetGrFingerVersion, motivo)))
            biblioteca.reset();
    } else {
        const char* e = dlerror();
        motivo = e ? e : "arquivo não carregado";
    }
    if (biblioteca)
        return biblioteca;
    escreveLog("Controle do leitor biométrico não carregado: " + (caminho.empty() ? "(vazio)" : caminho) +
               ": " + motivo);
    if (erro)
        *erro = motivo;
    return nullptr;
}

std::string BibliotecaControle::caminhoConfigurado() {
    return ConfigIni().ler("CONFIG", "LIB_FINGER_CONTROLE");
}

BibliotecaControle::~BibliotecaControle() {
    dlclose(handle_);
}

} // namespace velmar
