// The annotation container: a fixed-width header, a directory of pages and the page texts. Reads the
// directory, rebuilds the text, and carries out the page operations on the list of entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skrivo {

class Container {
public:
    struct Entry {
        int32_t page = 0;
        std::string text;
    };
    using Entries = std::vector<Entry>;

    static constexpr size_t headerLength = 22;
    static constexpr size_t directoryLineLength = 25;
    // Page numbers from here on would not fit the two-column directory field; operations refuse them.
    static constexpr int32_t firstRefusedPage = 100;

    // How a page operation ended.
    enum class Outcome {
        Rebuilt, // the container is to be rebuilt from the entries
        Empty,   // no entry remains
        Refused  // nothing changes (a page number of 100 or more, or a missing source page)
    };

    // The entries of a container text (line feeds counted once). Entries that point outside the text are
    // ignored. Directory lines are read while 25 per line fit in the stated directory length, so that a
    // line with a three-digit page number is still read. With onlyPage, only that page's entries are kept
    // (loading a page copies no other page's text).
    static Entries readDirectory(std::string_view text, std::optional<int32_t> onlyPage = std::nullopt);
    // Header, directory and texts; empty when there are no entries.
    static std::string build(const Entries& entries);

    // Replaces (or adds) page p with the page text; an empty page text removes the entry, the last entry
    // taking its place.
    static Outcome save(Entries& entries, int32_t page, std::string pageText);
    // Drops the first entry of page p (the last entry takes its place) and renumbers later pages down.
    static Outcome remove(Entries& entries, int32_t page);
    // Renumbers every page from p on one up, freeing p.
    static Outcome insert(Entries& entries, int32_t page);
    // Swaps the page numbers of the last entries of p1 and p2 (or renames the one that exists).
    static Outcome exchange(Entries& entries, int32_t page1, int32_t page2);
    // Copies the last source entry of sourcePage into target as targetPage, renumbering from targetPage on.
    static Outcome copy(const Entries& source, int32_t sourcePage, Entries& target, int32_t targetPage);
};

} // namespace skrivo
