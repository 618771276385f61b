// Loading the program's modules.
#include "ProgramModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace velmar {

namespace {

std::filesystem::path pastaDoPrograma() {
    std::error_code ec;
    // /proc/self/exe links to the running executable. When it cannot be read, the path is empty,
    // so both candidates become relative to the current directory (for example, an empty path /
    // "m.so" is just "m.so").
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

} // namespace

void* ProgramModule::entryPoint(const char* fileName, const char* entryName, std::string& error) {
    const auto pasta = pastaDoPrograma();
    std::string tried;
    // The candidates are tried in this order: beside the executable, then the installed module
    // folder. Only the first one that exists is loaded, and a load that fails there returns at
    // once without trying the second.
    for (const auto& candidate : {pasta / fileName, pasta / ".." / VELMAR_MODULE_DIR / fileName}) {
        if (!std::filesystem::exists(candidate)) {
            // Keeps every path that did not exist, separated by commas, for the not-found message.
            tried += (tried.empty() ? "" : ", ") + candidate.string();
            continue;
        }
        // Never unloaded: what it made (threads, library state) may live until the process ends.
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror gives the loader's text for this dlopen failure.
            error = ::dlerror();
            return nullptr;
        }
        void* entry = ::dlsym(handle, entryName);
        // The handle stays open even when the entry is missing, like every module loaded here.
        if (!entry)
            error = candidate.string() + " has no entry point " + entryName;
        return entry;
    }
    error = std::string(fileName) + " not found (" + tried + ")";
    return nullptr;
}

} // namespace velmar
