// Facts about the system the library asks for: folders and the display's colour depth.
#include "platform/SystemInfo.h"

#include <cstdlib>

namespace skrivo {

std::filesystem::path SystemInfo::windowsDirectory() {
    if (const char* dir = std::getenv("SKRIVO32_WINDOWS_DIR"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "skrivo32";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config" / "skrivo32";
    return std::filesystem::path("skrivo32");
}

std::filesystem::path SystemInfo::currentDirectory() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path() : p;
}

} // namespace skrivo
