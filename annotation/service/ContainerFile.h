// Container files on disk: every line feed is stored as CR LF while the container counts it as one
// character. Writing goes through a temporary file in the same folder renamed over the old one, so a crash
// mid-write leaves the old container or the new one, never a truncated file.
//
// A path that is a symbolic link names the file it resolves to: that file is replaced (in its own folder,
// with its permission bits) and the link stays a link; a dangling link creates its target. A file with
// several hard links cannot be replaced atomically for all its names: the rename gives the path the new
// container and leaves the other names with the complete old one, which is preferred over rewriting in
// place, where a crash would leave every name with a truncated container.
#pragma once

#include <optional>
#include <string>

namespace skrivo {

class ContainerFile {
public:
    // Files of this size or smaller hold no pages.
    static constexpr size_t smallestWithPages = 22;

    // The most a container file may hold: the viewer keeps no bigger container in memory, and no reader
    // should take more from whatever a path names.
    static constexpr size_t maxFileBytes = 256 * 1024 * 1024;

    // The file's text with CR LF turned back into LF; nullopt when the file is missing, or is refused: no
    // regular file (a FIFO, a device, a folder), larger than maxFileBytes, or unreadable (the reason is
    // reported for the host; *refused then says so).
    static std::optional<std::string> read(const std::string& path, bool* refused = nullptr);
    // Writes the text with CR LF line ends by temporary file and rename, keeping the old file's permission
    // bits. False when anything fails; the old file is then unchanged.
    static bool write(const std::string& path, const std::string& text);
    // Deletes the file the path resolves to (a symbolic link is left, dangling).
    static bool remove(const std::string& path);
    // Whether the file the path resolves to exists (a dangling link: no).
    static bool exists(const std::string& path);
    // The path with every symbolic link of its last component followed, relative targets taken from the
    // link's folder; the path itself when it is no link or does not exist; nullopt for a loop of links.
    static std::optional<std::string> resolve(const std::string& path);
};

} // namespace skrivo
