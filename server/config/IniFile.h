// An INI file on disk with profile-file behaviour: reads see the file as it is now, every write is on
// disk when it returns, and a write never leaves a torn file behind.
#pragma once

#include "IniDocument.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace velmar {

class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }

    // Reads the file afresh; a missing or unreadable file reads as empty.
    IniDocument load() const;
    std::optional<std::string> read(const std::string& section, const std::string& key) const;

    // Writes one key (read-modify-write of the whole file under a lock shared by every thread and
    // process using the same file). The new file is written beside the old one, flushed to disk and
    // renamed over it (temporary name: "<file>.tmp.<pid>"; temporaries that killed writers left behind are
    // removed under the same lock). A file without write permission is respected, not replaced. A file
    // that already reads as the change would leave it is not written again. Returns false with error
    // filled when the file cannot be written.
    bool write(const std::string& section, const std::string& key, const std::string& value,
               std::string* error = nullptr);

    using Entry = std::tuple<std::string, std::string, std::string>; // section, key, value
    // Several keys in one read-modify-write, written in the order given.
    bool writeAll(const std::vector<Entry>& entries, std::string* error = nullptr);

private:
    template <typename Fn>
    bool modify(Fn&& change, std::string* error);

    std::string path_;
};

} // namespace velmar
