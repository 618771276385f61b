// An INI text in memory: sections and keys matched without regard to case, every other line kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

class IniDocument {
public:
    // Parses any text: lines that are neither "[section]" nor "key=value" (comments, garbage) are kept
    // as they are and otherwise ignored. With duplicate sections or keys the first one counts.
    static IniDocument parse(std::string_view text);
    std::string serialize() const;

    // The numbers (from 1) of the lines that are not understood: neither blank, a comment ("; " or "#"),
    // a "[section]" nor a "key=value" inside a section. Such lines are kept but ignored.
    std::vector<std::size_t> unrecognisedLines() const;

    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;
    bool hasKey(std::string_view section, std::string_view key) const;

    // Sets the first matching key, or adds it at the end of the first matching section, or adds the
    // section at the end. Line breaks and NULs in names and value become blanks, so a value can never
    // start a line of its own (and so never plant another key or section).
    void set(std::string_view section, std::string_view key, std::string_view value);

private:
    struct Line {
        std::string text;
        std::string section; // the section this line belongs to ("" before the first header)
        bool isHeader = false;
        bool isKey = false;
        std::string key;   // when isKey
        std::string value; // when isKey
    };

    static bool parseHeader(std::string_view line, std::string& name);
    static bool parseKey(std::string_view line, std::string& key, std::string& value);
    // The index of the first header named section, or npos.
    std::size_t findSection(std::string_view section) const;
    std::size_t findKey(std::size_t headerIndex, std::string_view key) const;

    std::vector<Line> lines_;
};

} // namespace velmar
