// Whole-file rewrites that a crash never tears: the new text is written beside the old file, flushed to
// disk and renamed over it, under a lock shared by every thread and process writing the same file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace velmar {

struct RewriteMode {
    // The mode of a file created anew; an existing file keeps its own.
    mode_t novo = 0644;
    // When set, the file always ends with exactly this mode, whatever it had (files holding secrets).
    std::optional<mode_t> sempre;
};

// Reads the file as it is now (empty when missing), hands its text to change and writes what change
// returns; change returning nullopt writes nothing and succeeds. Temporary name "<file>.tmp.<pid>";
// temporaries that killed writers left behind are removed under the lock. A file without write
// permission is respected, not replaced. Returns false with error filled when the file cannot be
// written; a false from change's own error is the caller's to fill.
bool rewriteFile(const std::string& path,
                 const std::function<std::optional<std::string>(const std::string&)>& change,
                 const RewriteMode& mode = {}, std::string* error = nullptr);

// The file's whole text; nullopt when it cannot be read (a missing file included).
std::optional<std::string> readWholeFile(const std::string& path);

} // namespace velmar
