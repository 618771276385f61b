// Reads a text settings (profile) file: "[Section]" lines and "key=value" lines, looked up without regard
// to case.
//
// Rules: leading and trailing blanks around names and values are dropped; a value wholly enclosed in double
// or single quotes loses them; lines starting with ';' or '#' and lines without '=' are ignored; CR LF and LF
// both end lines; the first occurrence of a section or key wins. Bytes are kept as they are (ANSI).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skrivo {

class ProfileFile {
public:
    // A settings file is a few kilobytes; anything past this is not one.
    static constexpr size_t maxFileBytes = 16 * 1024 * 1024;

    // A missing or unreadable file gives an empty profile, in which every lookup answers its default (the
    // reason an existing file could not be read is reported for the host).
    static ProfileFile load(const std::filesystem::path& path);
    static ProfileFile parse(std::string_view text);

    std::optional<std::string> find(std::string_view section, std::string_view key) const;
    // The value, or the default when the section or key is missing; cut to fieldSize - 1 characters, as a
    // fixed field with its terminator would hold (fieldSize 0 or less gives an empty text).
    std::string getString(std::string_view section, std::string_view key, std::string_view defaultValue,
                          int32_t fieldSize) const;
    // The leading decimal number of the value, or the default when missing or not a number.
    int32_t getInt(std::string_view section, std::string_view key, int32_t defaultValue) const;

private:
    // Lower-cased section -> lower-cased key -> value.
    std::map<std::string, std::map<std::string, std::string>> sections_;
};

} // namespace skrivo
