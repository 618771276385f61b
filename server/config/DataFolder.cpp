// The data folder and the program folder.
#include "DataFolder.h"

#include "base/OperatorLog.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

namespace velmar {

namespace fs = std::filesystem;

namespace {

// Guards overrideFolder, which setPastaDadosOverride writes and pastaDados reads, possibly from
// different threads.
std::mutex overrideLock;
std::string overrideFolder; // guarded by overrideLock

// Appends '/' only when it is missing, so "a" and "a/" both give "a/"; an empty path becomes "/".
std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// The XDG documents directory from user-dirs.dirs (XDG_DOCUMENTS_DIR="$HOME/Documents"), else
// ~/Documents; empty when there is no home.
std::string documentsFolder() {
    // With no HOME, or an empty one, the result is empty and pastaDados falls back to the relative
    // "Korvenhall/".
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return {};
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config = (configHome && *configHome) ? configHome : std::string(home) + "/.config";
    // A missing user-dirs.dirs fails to open, the loop reads nothing, and the result is
    // ~/Documents.
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With HOME=/home/u, "$HOME/Docs" becomes "/home/u/Docs"; a value that still does not
        // start with '/' is skipped.
        if (value.rfind("$HOME", 0) == 0)
            value = std::string(home) + value.substr(5);
        // A documents directory equal to home means "disabled" in the XDG convention.
        if (!value.empty() && value.front() == '/' && fs::path(value) != fs::path(home))
            return value;
    }
    return std::string(home) + "/Documents";
}

// Reports a failure but still returns the path, so callers always get a name and the next file
// operation meets the error itself.
std::string ensureFolder(std::string folder) {
    std::string error;
    if (!criaPasta(folder, error)) {
        const std::string message = "Erro ao criar o caminho: " + folder + "\r" + error;
        escreveLog(message);
        std::fprintf(stderr, "%s\n", message.c_str());
    }
    return folder;
}

} // namespace

bool criaPasta(const std::string& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // create_directories reports no error when the path already exists, even as a regular file;
    // this check turns that case into a failure.
    if (!fs::is_directory(folder, ec)) {
        error = "not a directory";
        return false;
    }
    return true;
}

void setPastaDadosOverride(const std::string& folder) {
    std::lock_guard lock(overrideLock);
    overrideFolder = folder;
}

// The override is copied under the lock, and the lock is released before the disk is touched.
std::string pastaDados() {
    std::string chosen;
    {
        std::lock_guard lock(overrideLock);
        chosen = overrideFolder;
    }
    if (chosen.empty()) {
        const std::string docs = documentsFolder();
        chosen = docs.empty() ? std::string("Korvenhall/") : withSlash(docs) + "Korvenhall/";
    }
    return ensureFolder(withSlash(chosen));
}

std::string pastaPrograma() {
    // pastaDados runs first, so the data folder exists before its subfolder is created.
    return ensureFolder(pastaDados() + "VelmarSrv/");
}

} // namespace velmar
