// Finding and loading the reader maker's libraries (or their simulated stand-ins).
#include "FingerLibraries.h"

#include <filesystem>
#include <system_error>

namespace velmar {

// Searches the program's own folder before the private library folder, so a build tree's library
// is found ahead of an installed one. lexically_normal turns the relative private-folder part into
// a plain path.
std::string bibliotecaSimulada(const std::string& nome) {
    std::error_code ec;
    // /proc/self/exe links to the running program's file. When it cannot be read there is no
    // folder to search, and the result is empty, the same as not found.
    const std::filesystem::path programa = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const std::filesystem::path pasta = programa.parent_path();
    // is_regular_file turns down folders and missing entries alike. An error only moves the search
    // to the next candidate.
    for (const std::filesystem::path& candidato :
         {pasta / nome, (pasta / VELMAR_PRIVATE_LIBDIR_REL / nome).lexically_normal()})
        if (std::filesystem::is_regular_file(candidato, ec))
            return candidato.string();
    return {};
}

std::shared_ptr<BibliotecaScanner> carregaScannerSimulado() {
    const std::string scanner = bibliotecaSimulada("libvelmar_sim_scanner.so");
    // An empty lookup becomes a root path of the same name. The loader then fails on it and writes
    // its log line, as carregaBibliotecasFinger does below.
    return BibliotecaScanner::carrega(scanner.empty() ? "/libvelmar_sim_scanner.so" : scanner);
}

std::shared_ptr<BibliotecaControle> carregaBibliotecaControle(const TConfigIni& config, bool simulate) {
    // Outside simulation the configured path goes straight to the loader, without the folder
    // search.
    if (!simulate)
        return BibliotecaControle::carrega(BibliotecaControle::caminhoConfigurado(config));
    const std::string controle = bibliotecaSimulada("libvelmar_sim_controle.so");
    return BibliotecaControle::carrega(controle.empty() ? "/libvelmar_sim_controle.so" : controle);
}

FingerLibraries carregaBibliotecasFinger(const TConfigIni& config, bool simulate) {
    FingerLibraries libs;
    if (simulate) {
        std::string algoritmo = bibliotecaSimulada("libvelmar_sim_algoritmo.so");
        std::string scanner = bibliotecaSimulada("libvelmar_sim_scanner.so");
        // A path that names nothing still goes to the loader: it writes the operator log line.
        libs.algoritmo =
            BibliotecaAlgoritmo::carrega(algoritmo.empty() ? "/libvelmar_sim_algoritmo.so" : algoritmo);
        libs.scanner = BibliotecaScanner::carrega(scanner.empty() ? "/libvelmar_sim_scanner.so" : scanner);
    } else {
        // Outside simulation each library comes from the path its own setting names. A missing one
        // leaves that member nullptr, and the other is still loaded.
        libs.algoritmo = BibliotecaAlgoritmo::carrega(BibliotecaAlgoritmo::caminhoConfigurado(config));
        libs.scanner = BibliotecaScanner::carrega(BibliotecaScanner::caminhoConfigurado(config));
    }
    return libs;
}

} // namespace velmar
