// The API keys of the door API: chaves.txt in the program folder, one key a line as its name, creation
// date and SHA-256 hash. The key itself is shown once when made and never stored. The running program
// checks keys against the file as it is now: keys added or revoked from the command line count at once.
#pragma once

#include "base/Guarded.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace velmar {

class ApiKeyFile {
public:
    struct Entry {
        std::string name;
        std::string created; // YYYY-MM-DD HH:MM:SS, UTC
        std::string hash;    // hex SHA-256 of the key
    };

    // What a presented key comes to.
    struct Check {
        // False while no key exists (no file, or a file with none): the door API is open as before.
        bool keysActive = false;
        // The key's name when it matched one.
        std::optional<std::string> name;
    };

    // recheck: how long check trusts what it read before looking at the file again (a look is a system
    // call on every request otherwise); zero looks every time.
    // The running program's recheck: a change on disk counts within this time.
    static constexpr std::chrono::milliseconds kRecheckRunning{100};

    explicit ApiKeyFile(std::string path, std::chrono::milliseconds recheck = std::chrono::milliseconds(0));

    const std::string& path() const { return path_; }

    // Makes a key under a new name ([A-Za-z0-9._-], 1 to 64 characters) and returns it (256 random bits,
    // URL-safe base64); nullopt with error filled for a bad or taken name or a file that cannot be written.
    std::optional<std::string> add(const std::string& name, std::string& error);
    // Removes the key of that name; false with error filled when there is none or the file cannot be
    // written.
    bool revoke(const std::string& name, std::string& error);
    // The keys in the file; nullopt with error filled when it cannot be read or is damaged (a missing
    // file has none).
    std::optional<std::vector<Entry>> list(std::string& error) const;

    // Checks a presented key against every stored hash in constant time (no early exit). A file that
    // exists but cannot be read or parsed keeps the keys active with none accepted, so a damaged file
    // never opens the door API; the file is read again when it changes (noticed at most recheck after
    // the change). Thread-safe.
    Check check(std::string_view presented) const;

    static bool validName(std::string_view name);
    static std::string hashOf(std::string_view key);

private:
    // What the file held when it was last read, and which file that was.
    struct Loaded {
        bool present = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        long long mtimeNs = 0;
        long long ctimeNs = 0;
        bool damaged = false;
        std::vector<Entry> entries;
        std::vector<std::array<unsigned char, 32>> digests; // the entries' hashes as bytes
        bool everLoaded = false;
        std::chrono::steady_clock::time_point lookedAt{};
    };

    static Check matching(const Loaded& state, std::string_view presented);

    std::string path_;
    std::chrono::milliseconds recheck_;
    mutable Guarded<Loaded> loaded_;
};

} // namespace velmar
