// Loading the algorithm library with dlopen and looking up its functions.
#include "BibliotecaAlgoritmo.h"

#include "base/OperatorLog.h"
#include "config/TConfigIni.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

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

// The library runs with the program's rights, and its path is a setting that remote clients may change:
// only a file that nobody but root or this program's user could have put there is loaded. The path must
// be absolute; the file and every folder above it must belong to root or to this user and must not be
// writable by others (a folder with the sticky bit, like /tmp, may be: others cannot replace its files).
bool arquivoConfiavel(const std::string& caminho, std::string& motivo) {
    if (caminho.front() != '/') {
        motivo = "o caminho precisa ser absoluto";
        return false;
    }
    char real[PATH_MAX];
    if (!realpath(caminho.c_str(), real)) {
        motivo = "arquivo não encontrado";
        return false;
    }
    const auto donoAceito = [](const struct stat& st) { return st.st_uid == 0 || st.st_uid == geteuid(); };
    struct stat st {};
    if (stat(real, &st) != 0 || !S_ISREG(st.st_mode)) {
        motivo = std::string(real) + " não é um arquivo comum";
        return false;
    }
    if (!donoAceito(st) || (st.st_mode & S_IWOTH)) {
        motivo = std::string(real) + " pode ser alterado por outros usuários";
        return false;
    }
    for (std::string pasta = real; pasta != "/";) {
        pasta = pasta.substr(0, pasta.rfind('/'));
        if (pasta.empty())
            pasta = "/";
        if (stat(pasta.c_str(), &st) != 0 || !donoAceito(st) ||
            ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))) {
            motivo = "a pasta " + pasta + " pode ser alterada por outros usuários";
            return false;
        }
    }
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
