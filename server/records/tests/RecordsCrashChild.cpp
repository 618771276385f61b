// Writes records in a loop and reports each one on standard output once its call has returned, until
// it is killed. Usage: records_crash_child <folder>
#include "records/TdmCache.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

void informa(const std::string& linha) {
    // One write per line: lines up to PIPE_BUF reach the pipe whole or not at all.
    const std::string texto = linha + "\n";
    if (write(STDOUT_FILENO, texto.data(), texto.size()) != static_cast<ssize_t>(texto.size()))
        _exit(3);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        velmar::TdmCache cache(argv[1]);
        informa("ABERTO");
        for (long i = 0;; ++i) {
            const int id = cache.AddLogRastreado("leitor", "u" + std::to_string(i));
            informa("T " + std::to_string(id) + " u" + std::to_string(i));
            cache.completaLogRastreado(id, "comando", "plc", 1, id, "texto " + std::to_string(id), 3000);
            informa("C " + std::to_string(id));
            if (i % 4 == 0) {
                const int avulso = cache.AddLog("comando", "manual", "plc", 2, id, "manual", 0);
                informa("A " + std::to_string(avulso));
            }
            if (i % 3 == 0) {
                cache.adicionaEditaLstOffLine("plc", "leitor", "usuario", 1, id, "texto", 0);
                informa("O " + std::to_string(id));
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "records_crash_child: %s\n", e.what());
        return 1;
    }
}
