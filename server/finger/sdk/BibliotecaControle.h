// The second reader make's control library loaded at run time: its functions looked up by name from the
// file the setting CONFIG/LIB_FINGER_CONTROLE names (the maker's control, or our simulated one).
#pragma once

#include "ControleApi.h"

#include <memory>
#include <string>

namespace velmar {

class TConfigIni;

class BibliotecaControle {
public:
    struct Funcoes {
        GrxInitialize_t Initialize = nullptr;
        GrxCapInitialize_t CapInitialize = nullptr;
        GrxFinalize_t Finalize = nullptr;
        GrxCapFinalize_t CapFinalize = nullptr;
        GrxCreateContext_t CreateContext = nullptr;
        GrxDestroyContext_t DestroyContext = nullptr;
        GrxSetIdentifyParameters_t SetIdentifyParameters = nullptr;
        GrxGetIdentifyParameters_t GetIdentifyParameters = nullptr;
        GrxCapStartCapture_t CapStartCapture = nullptr;
        GrxCapStopCapture_t CapStopCapture = nullptr;
        GrxExtract_t Extract = nullptr;
        GrxIdentifyPrepare_t IdentifyPrepare = nullptr;
        GrxIdentify_t Identify = nullptr;
        GrxVerify_t Verify = nullptr;
        GrxBiometricDisplay_t BiometricDisplay = nullptr;
        GrxCapRawImageToHandle_t CapRawImageToHandle = nullptr;
        GrxCapSaveRawImageToFile_t CapSaveRawImageToFile = nullptr;
        GrxGetGrFingerVersion_t GetGrFingerVersion = nullptr;
    };

    // Loads the library at caminho and looks up every function, with the same rules as the other reader
    // libraries (absolute path to a file only root or this user can change). On failure writes one
    // operator log line, fills erro and returns nullptr; nothing stays loaded.
    static std::shared_ptr<BibliotecaControle> carrega(const std::string& caminho,
                                                       std::string* erro = nullptr);

    // The path from the setting CONFIG/LIB_FINGER_CONTROLE of config (empty when not set).
    static std::string caminhoConfigurado(const TConfigIni& config);

    ~BibliotecaControle();
    BibliotecaControle(const BibliotecaControle&) = delete;
    BibliotecaControle& operator=(const BibliotecaControle&) = delete;

    const Funcoes& f() const { return funcoes_; }
    const std::string& caminho() const { return caminho_; }

private:
    BibliotecaControle(void* handle, std::string caminho) : handle_(handle), caminho_(std::move(caminho)) {}

    void* handle_;
    std::string caminho_;
    Funcoes funcoes_;
};

} // namespace velmar
