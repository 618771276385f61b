// Whether a vendor library file may be loaded: who could have put it there.
#include "TrustedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace velmar {

// The library runs with the program's rights, and its path is a setting that remote clients may change:
// only a file that nobody but root or this program's user could have put there is loaded. The path must
// be absolute; the file and every folder above it must belong to root or to this user and must not be
// writable by others (a folder with the sticky bit, like /tmp, may be: others cannot replace its files).
bool isTrustedFile(const std::string& caminho, std::string& motivo) {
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

} // namespace velmar
