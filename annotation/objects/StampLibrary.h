// The stamp library file: a count line, then one line per stamp. A text stamp is "1 ", the name, BEL, the
// text, BEL, the font's face name, BEL, then the colour in hexadecimal and the font's numbers; an image
// stamp is "0 ", the name, BEL and the picture path.
//
// Reading keeps at most 100 entries and stops at the first entry whose type cannot be read, so a count that
// promises more than the file holds loads what is there. A line longer than maxLine bytes, or one without
// its BEL separators, is skipped as a whole: the entries after it load as they are. Names and texts are cut
// to their field sizes, and control characters in them become blanks, so that writing can never split a
// line. Writing replaces the file atomically.
#pragma once

#include "objects/StampEntry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skrivo {

class StampLibrary {
public:
    static constexpr size_t maxEntries = 100;
    static constexpr size_t maxLine = 1024;

    // Far beyond any real library (100 entries of short lines; long lines are skipped): past this the file
    // is refused rather than read into memory.
    static constexpr size_t maxFileBytes = 64 * 1024 * 1024;

    // Empty when the file is missing; empty too, with the reason reported for the host, when it cannot be
    // read (a folder, a device, too large, no permission).
    static StampLibrary load(const std::string& path);
    static StampLibrary parse(std::string_view text);
    // The file's text: the count of entries not deleted, then those entries in order.
    std::string text() const;
    // Writes text() (deletes the file when the library holds no entry at all). False on failure.
    bool save(const std::string& path) const;

    // The first entry with exactly this name (deleted entries excluded).
    std::optional<StampEntry> find(std::string_view name) const;
    // Entries not deleted.
    size_t liveCount() const;
    bool full() const { return liveCount() >= maxEntries; }

    // Cuts name and text to their sizes and turns control characters into blanks.
    static std::string fieldText(std::string_view s, size_t max);

    std::vector<StampEntry> entries;
};

} // namespace skrivo
