// The reader maker's algorithm library loaded at run time: its functions looked up by name from the file
// the setting CONFIG/LIB_FINGER_ALGORITMO names (the maker's library, or our simulated one).
#pragma once

#include "FtrApi.h"

#include <memory>
#include <string>

namespace velmar {

class TConfigIni;

class BibliotecaAlgoritmo {
public:
    // The functions this program calls, all present once the library is loaded.
    struct Funcoes {
        MTInitialize_t MTInitialize = nullptr;
        MTTerminate_t MTTerminate = nullptr;
        MTSetParam_t MTSetParam = nullptr;
        MTGetParam_t MTGetParam = nullptr;
        MTSetBaseTemplate_t MTSetBaseTemplate = nullptr;
        MTIdentifyN_t MTIdentifyN = nullptr;
        MTEnrollX_t MTEnrollX = nullptr;
    };

    // Loads the library at caminho (an absolute path) and looks up every function. On failure (empty or
    // relative path, missing file, a file or folder that users other than root and this one may change,
    // not a library, a missing function) writes one operator log line naming the file and the reason,
    // fills erro with the reason and returns nullptr; nothing stays loaded.
    static std::shared_ptr<BibliotecaAlgoritmo> carrega(const std::string& caminho,
                                                        std::string* erro = nullptr);

    // The path from the setting CONFIG/LIB_FINGER_ALGORITMO of config (empty when not set).
    static std::string caminhoConfigurado(const TConfigIni& config);

    ~BibliotecaAlgoritmo();
    BibliotecaAlgoritmo(const BibliotecaAlgoritmo&) = delete;
    BibliotecaAlgoritmo& operator=(const BibliotecaAlgoritmo&) = delete;

    const Funcoes& f() const { return funcoes_; }
    const std::string& caminho() const { return caminho_; }
    // Any other symbol of the library (the simulated library's control functions), or nullptr.
    void* simbolo(const char* nome) const;

private:
    BibliotecaAlgoritmo(void* handle, std::string caminho) : handle_(handle), caminho_(std::move(caminho)) {}

    void* handle_;
    std::string caminho_;
    Funcoes funcoes_;
};

} // namespace velmar
