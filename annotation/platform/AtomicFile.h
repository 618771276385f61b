// Replaces a small file whole: the text goes to a temporary file in the same folder, is flushed to disk and
// renamed over the old one, so a crash leaves the old file or the new one, never a truncated one.
#pragma once

#include <string>
#include <string_view>

namespace skrivo {

class AtomicFile {
public:
    // False when anything fails; the old file is then unchanged and no temporary file is left. A new file
    // gets mode 0644 (less the umask), an existing one keeps its permission bits.
    static bool write(const std::string& path, std::string_view text);
};

} // namespace skrivo
