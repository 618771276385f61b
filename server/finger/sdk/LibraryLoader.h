// Opening a reader maker's library with dlopen and looking up its functions: the steps every reader
// library loader shares.
#pragma once

#include <string>

namespace velmar {

// Opens the library at caminho, which the setting chave names, if the file may be loaded (see
// isTrustedFile). The dlopen handle, or nullptr with the reason in motivo.
void* openTrustedLibrary(const std::string& caminho, const char* chave, std::string& motivo);

// The address of the function nome in the library, or nullptr with the reason in motivo.
void* findSymbol(void* handle, const char* nome, std::string& motivo);

// Looks up nome into destino, a function pointer; false with the reason in motivo.
template <typename F>
bool findFunction(void* handle, const char* nome, F& destino, std::string& motivo) {
    void* endereco = findSymbol(handle, nome, motivo);
    if (!endereco)
        return false;
    destino = reinterpret_cast<F>(endereco);
    return true;
}

} // namespace velmar
