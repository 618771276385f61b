// Writes records in a loop and reports each one on standard output once its call has returned, until
// it is killed. Usage: records_crash_child <folder>
#include "records/TdmCache.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

// Reports one acknowledged operation: kind, record number and optional word, as one line written with
// one call, so a line reaches the pipe whole or not at all (it is far below PIPE_BUF).
void informa(const char* tipo, long numero = 0, const char* palavra = "") {
    char linha[128];
    const int n = std::snprintf(linha, sizeof linha, "%s %ld %s\n", tipo, numero, palavra);
    if (n <= 0 || write(STDOUT_FILENO, linha, static_cast<std::size_t>(n)) != n)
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
            char usuario[32];
            std::snprintf(usuario, sizeof usuario, "u%ld", i);
            const int id = cache.AddLogRastreado("leitor", usuario);
            informa("T", id, usuario);
            cache.completaLogRastreado(id, "comando", "plc", 1, id, "texto", 3000);
            informa("C", id);
            if (i % 4 == 0) {
                const int avulso = cache.AddLog("comando", "manual", "plc", 2, id, "manual", 0);
                informa("A", avulso);
            }
            if (i % 3 == 0) {
                cache.adicionaEditaLstOffLine("plc", "leitor", "usuario", 1, id, "texto", 0);
                informa("O", id);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "records_crash_child: %s\n", e.what());
        return 1;
    }
}
