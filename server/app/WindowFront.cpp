// Loads the window mode's module.
#include "WindowFront.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace velmar {

namespace {

constexpr const char* kModulo = "velmarsrv-janela.so";

std::filesystem::path pastaDoPrograma() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

} // namespace

std::unique_ptr<ProgramFront> loadWindowFront(std::string& error) {
    const auto pasta = pastaDoPrograma();
    std::string tried;
    for (const auto& candidate : {pasta / kModulo, pasta / ".." / VELMAR_MODULE_DIR / kModulo}) {
        if (!std::filesystem::exists(candidate)) {
            tried += (tried.empty() ? "" : ", ") + candidate.string();
            continue;
        }
        // Kept loaded for the rest of the run: Qt does not unload.
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = ::dlerror();
            return nullptr;
        }
        using Cria = ProgramFront* (*)();
        auto cria = reinterpret_cast<Cria>(::dlsym(handle, "velmar_create_window_front"));
        if (!cria) {
            error = candidate.string() + " has no window entry point";
            return nullptr;
        }
        return std::unique_ptr<ProgramFront>(cria());
    }
    error = "window module not found (" + tried + ")";
    return nullptr;
}

} // namespace velmar
