// The menu and dialog texts of the library, read once from the text settings file (skri_txt.ini) over
// built-in English defaults, so that the library can be translated without rebuilding it.
//
// Where the file is: $SKRIVO32_SETTINGS when set, else $XDG_CONFIG_HOME/skrivo32/skri_txt.ini, else
// /etc/skrivo32/skri_txt.ini. A missing file or key gives the default. Each value keeps at most 49
// characters (the 50-character fields the texts are read into).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace skrivo {

class TextSettings {
public:
    static constexpr int32_t fieldSize = 50;

    // The file the library reads at load.
    static std::filesystem::path defaultPath();
    // Replaces every text by the file's (or the default); a missing file restores every default.
    static void load(const std::filesystem::path& path);
    static void loadDefault() { load(defaultPath()); }

    // Section "Menus" and "Dialogs"; a key the table does not know answers itself.
    static std::string menu(std::string_view key);
    static std::string dialog(std::string_view key);
};

} // namespace skrivo
