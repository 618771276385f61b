// The reader maker's scanner library loaded at run time: its functions looked up by name from the file the
// setting CONFIG/LIB_FINGER_SCANNER names (the maker's library, or our simulated one).
#pragma once

#include "ScannerApi.h"

#include <memory>
#include <string>

namespace velmar {

class TConfigIni;

class BibliotecaAlgoritmo;

class BibliotecaScanner {
public:
    struct Funcoes {
        ftrScanGetInterfaces_t ftrScanGetInterfaces = nullptr;
        ftrScanOpenDeviceOnInterface_t ftrScanOpenDeviceOnInterface = nullptr;
        ftrScanGetSerialNumber_t ftrScanGetSerialNumber = nullptr;
        ftrScanCloseDevice_t ftrScanCloseDevice = nullptr;
        ftrScanSetDiodesStatus_t ftrScanSetDiodesStatus = nullptr;
        ftrSetBaseInterface_t ftrSetBaseInterface = nullptr;
    };

    // Loads the library at caminho and looks up every function, with the same rules as the algorithm
    // library (absolute path to a file only root or this user can change). On failure writes one
    // operator log line, fills erro and returns nullptr.
    static std::shared_ptr<BibliotecaScanner> carrega(const std::string& caminho,
                                                      std::string* erro = nullptr);

    // The path from the setting CONFIG/LIB_FINGER_SCANNER of config (empty when not set).
    static std::string caminhoConfigurado(const TConfigIni& config);

    ~BibliotecaScanner();
    BibliotecaScanner(const BibliotecaScanner&) = delete;
    BibliotecaScanner& operator=(const BibliotecaScanner&) = delete;

    const Funcoes& f() const { return funcoes_; }
    const std::string& caminho() const { return caminho_; }
    void* simbolo(const char* nome) const;

    // The maker's two libraries reach each other inside; our simulated pair meets here instead: when this
    // library exports VelmarSimLeQuadro and the algorithm library VelmarSimDefineFonteQuadros, the
    // algorithm library's captures read the readers of this one. True when they were joined.
    bool ligaFonteQuadros(const BibliotecaAlgoritmo& algoritmo) const;
    // Undoes ligaFonteQuadros (before either library is unloaded).
    void desligaFonteQuadros(const BibliotecaAlgoritmo& algoritmo) const;

private:
    BibliotecaScanner(void* handle, std::string caminho) : handle_(handle), caminho_(std::move(caminho)) {}

    void* handle_;
    std::string caminho_;
    Funcoes funcoes_;
};

} // namespace velmar
