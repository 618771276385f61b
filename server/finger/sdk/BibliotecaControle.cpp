// Loading the reader control library with dlopen and looking up its functions.
#include "BibliotecaControle.h"

#include "LibraryLoader.h"
#include "base/OperatorLog.h"
#include "config/TConfigIni.h"

#include <dlfcn.h>

namespace velmar {

std::shared_ptr<BibliotecaControle> BibliotecaControle::carrega(const std::string& caminho,
                                                                std::string* erro) {
    std::string motivo;
    std::shared_ptr<BibliotecaControle> biblioteca;
    // The setting name travels with the path into openTrustedLibrary. Every lookup below shares
    // motivo with it, so a failure leaves the reason of the step that stopped the load.
    if (void* handle = openTrustedLibrary(caminho, "CONFIG/LIB_FINGER_CONTROLE", motivo)) {
        // The handle is owned from here on. Resetting the pointer after a failed lookup dlcloses
        // it, which is how nothing stays loaded.
        biblioteca.reset(new BibliotecaControle(handle, caminho));
        auto& f = biblioteca->funcoes_;
        // The exported names carry the Grx prefix, while the fields drop it. All 18 must be found,
        // and the first missing one ends the chain through the short-circuit.
        if (!(findFunction(handle, "GrxInitialize", f.Initialize, motivo) &&
              findFunction(handle, "GrxCapInitialize", f.CapInitialize, motivo) &&
              findFunction(handle, "GrxFinalize", f.Finalize, motivo) &&
              findFunction(handle, "GrxCapFinalize", f.CapFinalize, motivo) &&
              findFunction(handle, "GrxCreateContext", f.CreateContext, motivo) &&
              findFunction(handle, "GrxDestroyContext", f.DestroyContext, motivo) &&
              findFunction(handle, "GrxSetIdentifyParameters", f.SetIdentifyParameters, motivo) &&
              findFunction(handle, "GrxGetIdentifyParameters", f.GetIdentifyParameters, motivo) &&
              findFunction(handle, "GrxCapStartCapture", f.CapStartCapture, motivo) &&
              findFunction(handle, "GrxCapStopCapture", f.CapStopCapture, motivo) &&
              findFunction(handle, "GrxExtract", f.Extract, motivo) &&
              findFunction(handle, "GrxIdentifyPrepare", f.IdentifyPrepare, motivo) &&
              findFunction(handle, "GrxIdentify", f.Identify, motivo) &&
              findFunction(handle, "GrxVerify", f.Verify, motivo) &&
              findFunction(handle, "GrxBiometricDisplay", f.BiometricDisplay, motivo) &&
              findFunction(handle, "GrxCapRawImageToHandle", f.CapRawImageToHandle, motivo) &&
              findFunction(handle, "GrxCapSaveRawImageToFile", f.CapSaveRawImageToFile, motivo) &&
              findFunction(handle, "GrxGetGrFingerVersion", f.GetGrFingerVersion, motivo)))
            biblioteca.reset();
    }
    // This class has no simbolo, so callers reach only the 18 functions looked up above.
    if (biblioteca)
        return biblioteca;
    // A refused file and a missing function share this one line. An empty path prints as
    // "(vazio)".
    escreveLog("Controle do leitor biométrico não carregado: " + (caminho.empty() ? "(vazio)" : caminho) +
               ": " + motivo);
    // erro is optional; with nullptr the reason goes only to the log.
    if (erro)
        *erro = motivo;
    return nullptr;
}

std::string BibliotecaControle::caminhoConfigurado(const TConfigIni& config) {
    // The key is read as stored; an empty result makes carrega fail with a logged reason.
    return config.ler("CONFIG", "LIB_FINGER_CONTROLE");
}

BibliotecaControle::~BibliotecaControle() {
    // Runs when the last shared_ptr owner lets go. Function pointers copied out of f() must not be
    // called afterwards.
    dlclose(handle_);
}

} // namespace velmar
