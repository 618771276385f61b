// A secret from the environment or a closed file.
#include "SecretFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmar {

namespace {

constexpr std::size_t kMaxArquivo = 4096;

} // namespace

// The environment variable is checked first; an empty one counts as unset and falls through to the
// file.
std::optional<std::string> readSecret(const char* envVar, const char* fileName, const std::string& what,
                                      const std::string& folder, std::string& erro) {
    erro.clear();
    if (const char* env = std::getenv(envVar); env && *env)
        return std::string(env);
    const std::string caminho = folder + fileName;
    // O_NOFOLLOW: a link planted in the folder must not make us read (and send) another file.
    const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A missing file gets a message naming both ways to supply the secret; any other open
        // error gives the system's text.
        erro = errno == ENOENT ? what + " ausente: defina " + envVar + " ou crie " + caminho
                               : caminho + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    std::string conteudo;
    if (::fstat(fd, &st) != 0) {
        erro = caminho + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        erro = caminho + ": nao e um arquivo comum";
    } else if (st.st_uid != ::geteuid()) {
        erro = caminho + ": pertence a outro usuario; recusado";
    } else if ((st.st_mode & 077) != 0) {
        erro = caminho + ": acessivel a outros usuarios (use chmod 600); recusado";
    } else {
        char buf[kMaxArquivo];
        ssize_t n;
        // Reading stops at end of file, on an error, or once more than kMaxArquivo bytes have
        // gathered.
        while ((n = ::read(fd, buf, sizeof buf)) > 0 && conteudo.size() <= kMaxArquivo)
            conteudo.append(buf, static_cast<std::size_t>(n));
        if (n < 0)
            erro = caminho + ": " + std::strerror(errno);
    }
    ::close(fd);
    if (!erro.empty())
        return std::nullopt;
    // Only the text before the first CR or LF is kept, so a trailing newline is dropped; a file
    // that starts with a line break reads as empty and is refused.
    const auto fim = conteudo.find_first_of("\r\n");
    std::string senha = conteudo.substr(0, fim);
    if (senha.empty()) {
        erro = caminho + ": vazio";
        return std::nullopt;
    }
    return senha;
}

} // namespace velmar
