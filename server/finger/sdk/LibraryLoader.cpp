// Opening a reader maker's library with dlopen and looking up its functions.
#include "LibraryLoader.h"

#include "TrustedFile.h"

#include <dlfcn.h>

namespace velmar {

// An empty setting is refused before anything else, so the reason names the setting rather than a
// file.
void* openTrustedLibrary(const std::string& caminho, const char* chave, std::string& motivo) {
    if (caminho.empty()) {
        motivo = std::string("nenhum arquivo configurado em ") + chave;
        return nullptr;
    }
    if (!isTrustedFile(caminho, motivo))
        return nullptr;
    // RTLD_NOW resolves every symbol at load, so a library with missing dependencies fails here
    // instead of at its first call; RTLD_LOCAL keeps its symbols out of later lookups.
    void* handle = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        motivo = e ? e : "arquivo não carregado";
    }
    return handle;
}

void* findSymbol(void* handle, const char* nome, std::string& motivo) {
    // Clears any earlier error, so the message read after a null dlsym belongs to this lookup.
    dlerror();
    void* endereco = dlsym(handle, nome);
    if (!endereco) {
        const char* e = dlerror();
        motivo = std::string("função ") + nome + " ausente" + (e ? std::string(" (") + e + ")" : "");
    }
    return endereco;
}

} // namespace velmar
