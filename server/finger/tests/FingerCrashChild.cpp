// Enrols templates in a loop and reports each one on standard output once its call has returned, until
// it is killed. Usage: finger_crash_child <template file>
#include "finger/TDM.h"
#include "finger/TTemplateFinger.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// One line per acknowledged enrolment, written with one call, so it reaches the pipe whole or not at all.
void informa(const char* tipo, long numero) {
    char linha[64];
    const int n = std::snprintf(linha, sizeof linha, "%s %ld\n", tipo, numero);
    if (n <= 0 || write(STDOUT_FILENO, linha, static_cast<std::size_t>(n)) != n)
        _exit(3);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <template file>\n", argv[0]);
        return 2;
    }
    try {
        velmar::TDM dm(argv[1]);
        // Numbering continues after the rows already there, so every user id is new.
        long i = static_cast<long>(velmar::TTemplateFinger::Lista(&dm).size());
        informa("ABERTO", i);
        for (;; ++i) {
            velmar::TTemplateFinger t;
            t.Usuario = "u" + std::to_string(i);
            t.IndiceDedo = static_cast<int>(i % 10);
            t.Rigidez = static_cast<int>(i);
            std::vector<std::uint8_t> bytes(200 + static_cast<std::size_t>(i % 300));
            for (std::size_t b = 0; b < bytes.size(); ++b)
                bytes[b] = static_cast<std::uint8_t>(i * 31 + static_cast<long>(b));
            t.defineTpt(bytes.data(), bytes.size());
            velmar::TTemplateFinger::Cadastrar(t, &dm);
            informa("C", i);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "finger_crash_child: %s\n", e.what());
        return 1;
    }
}
