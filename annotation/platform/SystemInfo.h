// Facts about the system the library asks for: folders and the display's colour depth.
#pragma once

#include <cstdint>
#include <filesystem>

namespace skrivo {

class SystemInfo {
public:
    // Where the library's system-wide settings file lives: $SKRIVO32_WINDOWS_DIR when set, else
    // $XDG_CONFIG_HOME/skrivo32, else ~/.config/skrivo32 (not created here).
    static std::filesystem::path windowsDirectory();
    // The process's current directory (empty when it cannot be read).
    static std::filesystem::path currentDirectory();
    // Bits per pixel of the display: the library always draws in 32-bit colour.
    static int32_t screenBitsPerPixel() { return 32; }
};

} // namespace skrivo
