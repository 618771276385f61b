// Loading the reader control library with dlopen and looking up its functions.
#include "BibliotecaControle.h"

#include "CargaBiblioteca.h"
#include "base/OperatorLog.h"
#include "config/TConfigIni.h"

#include <dlfcn.h>

namespace velmar {

std::shared_ptr<BibliotecaControle> BibliotecaControle::carrega(const std::string& caminho,
                                                                std::string* erro) {
    std::string motivo;
    std::shared_ptr<BibliotecaControle> biblioteca;
    if (void* handle = abreBibliotecaConfiavel(caminho, "CONFIG/LIB_FINGER_CONTROLE", motivo)) {
        biblioteca.reset(new BibliotecaControle(handle, caminho));
        auto& f = biblioteca->funcoes_;
        if (!(procuraFuncao(handle, "GrxInitialize", f.Initialize, motivo) &&
              procuraFuncao(handle, "GrxCapInitialize", f.CapInitialize, motivo) &&
              procuraFuncao(handle, "GrxFinalize", f.Finalize, motivo) &&
              procuraFuncao(handle, "GrxCapFinalize", f.CapFinalize, motivo) &&
              procuraFuncao(handle, "GrxCreateContext", f.CreateContext, motivo) &&
              procuraFuncao(handle, "GrxDestroyContext", f.DestroyContext, motivo) &&
              procuraFuncao(handle, "GrxSetIdentifyParameters", f.SetIdentifyParameters, motivo) &&
              procuraFuncao(handle, "GrxGetIdentifyParameters", f.GetIdentifyParameters, motivo) &&
              procuraFuncao(handle, "GrxCapStartCapture", f.CapStartCapture, motivo) &&
              procuraFuncao(handle, "GrxCapStopCapture", f.CapStopCapture, motivo) &&
              procuraFuncao(handle, "GrxExtract", f.Extract, motivo) &&
              procuraFuncao(handle, "GrxIdentifyPrepare", f.IdentifyPrepare, motivo) &&
              procuraFuncao(handle, "GrxIdentify", f.Identify, motivo) &&
              procuraFuncao(handle, "GrxVerify", f.Verify, motivo) &&
              procuraFuncao(handle, "GrxBiometricDisplay", f.BiometricDisplay, motivo) &&
              procuraFuncao(handle, "GrxCapRawImageToHandle", f.CapRawImageToHandle, motivo) &&
              procuraFuncao(handle, "GrxCapSaveRawImageToFile", f.CapSaveRawImageToFile, motivo) &&
              procuraFuncao(handle, "GrxGetGrFingerVersion", f.GetGrFingerVersion, motivo)))
            biblioteca.reset();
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
