// The password of the central server account.
#include "SenhaCentral.h"

#include "config/SecretFile.h"

namespace velmar {

std::optional<std::string> leSenhaCentral(const std::string& pastaPrograma, std::string& erro) {
    return readSecret(kVariavelSenhaCentral, kArquivoSenhaCentral, "senha da conta central", pastaPrograma,
                      erro);
}

} // namespace velmar
