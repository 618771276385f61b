// Replaces a file whole: the text goes to a temporary file in the same folder, is flushed to disk and renamed
// over the old one, so a crash leaves the old file or the new one, never a truncated one.
//
// A path that is a symbolic link names the file it resolves to: that file is replaced (in its own folder,
// with its permission bits) and the link stays a link; a dangling link creates its target. A file with
// several hard links cannot be replaced atomically for all its names: the rename gives the path the new
// text and leaves the other names with the complete old one, which is preferred over rewriting in place,
// where a crash would leave every name with a truncated file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skrivo {

class AtomicFile {
public:
    // False when anything fails; the old file is then unchanged and no temporary file is left. A new file
    // gets mode 0666 less the umask, an existing one keeps its permission bits.
    static bool write(const std::string& path, std::string_view text);
    // Deletes the file the path resolves to (a symbolic link is left, dangling). True when it is gone.
    static bool remove(const std::string& path);
    // Whether the file the path resolves to exists (a dangling link: no; a loop of links: yes, as something
    // that cannot be read).
    static bool exists(const std::string& path);
    // The path with every symbolic link of its last component followed, relative targets taken from the
    // link's folder; the path itself when it is no link or does not exist; nullopt for a loop of links.
    static std::optional<std::string> resolve(const std::string& path);
};

} // namespace skrivo
