// Container files on disk: every line feed is stored as CR LF while the container counts it as one
// character. Writing goes through a temporary file in the same folder renamed over the old one, so a crash
// mid-write leaves the old container or the new one, never a truncated file.
#pragma once

#include <optional>
#include <string>

namespace skrivo {

class ContainerFile {
public:
    // Files of this size or smaller hold no pages.
    static constexpr size_t smallestWithPages = 22;

    // The file's text with CR LF turned back into LF; nullopt when the file cannot be opened or read.
    static std::optional<std::string> read(const std::string& path);
    // Writes the text with CR LF line ends by temporary file and rename, keeping the old file's permission
    // bits. False when anything fails; the old file is then unchanged.
    static bool write(const std::string& path, const std::string& text);
    static bool remove(const std::string& path);
    static bool exists(const std::string& path);
};

} // namespace skrivo
