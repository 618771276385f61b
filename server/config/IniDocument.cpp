// An INI text in memory.
#include "IniDocument.h"

#include "base/TextRules.h"

#include <algorithm>

namespace velmar {

using text::equalsNoCase;
using text::trim;

namespace {

constexpr std::size_t npos = std::string::npos;

// Replaces each CR, LF and NUL with a space, so the length stays the same.
std::string oneLine(std::string_view s) {
    std::string out(s);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; }, ' ');
    return out;
}

} // namespace

// Only the text before the first ']' is taken, so "[CONFIG] ; note" names CONFIG, and "[]" gives a
// header with an empty name.
bool IniDocument::parseHeader(std::string_view line, std::string& name) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[')
        return false;
    const auto close = line.find(']');
    if (close == npos)
        return false;
    name = std::string(trim(line.substr(1, close - 1)));
    return true;
}

bool IniDocument::parseKey(std::string_view line, std::string& key, std::string& value) {
    // Comments are detected on the trimmed line, while '=' is searched in the raw line; key and
    // value are trimmed separately, so "  Porta = 80 " gives "Porta" and "80".
    const auto t = trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#')
        return false;
    const auto eq = line.find('=');
    if (eq == npos)
        return false;
    key = std::string(trim(line.substr(0, eq)));
    if (key.empty())
        return false;
    value = std::string(trim(line.substr(eq + 1)));
    // A value written between matching double quotes reads without them, as profile files do.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return true;
}

IniDocument IniDocument::parse(std::string_view text) {
    IniDocument doc;
    std::string current;
    bool inSection = false;
    std::size_t pos = 0;
    // Each '\n' ends a line and a trailing '\r' is dropped, so CRLF text parses like LF text; text
    // ending in '\n' yields no extra empty line.
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == npos)
            end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        Line line;
        line.text = std::string(raw);
        std::string name;
        if (parseHeader(raw, name)) {
            line.isHeader = true;
            current = name;
            inSection = true;
        } else if (inSection && parseKey(raw, line.key, line.value)) {
            line.isKey = true;
        }
        // Every line, comments included, records the section in force at that point.
        line.section = current;
        doc.lines_.push_back(std::move(line));
        pos = end + 1;
    }
    return doc;
}

std::vector<std::size_t> IniDocument::unrecognisedLines() const {
    std::vector<std::size_t> out;
    // The numbers are 1-based, matching what an editor shows.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto& line = lines_[i];
        if (line.isHeader || line.isKey)
            continue;
        const auto t = trim(line.text);
        if (t.empty() || t.front() == ';' || t.front() == '#')
            continue;
        out.push_back(i + 1);
    }
    return out;
}

// Each line gets a single '\n', so CRLF text, or text without a final newline, does not serialize
// back byte for byte, and IniFile then writes it once in LF form.
std::string IniDocument::serialize() const {
    std::string out;
    for (const auto& line : lines_) {
        out += line.text;
        out += '\n';
    }
    return out;
}

// Matching ignores case and the first header wins, so keys under a later duplicate header are
// never found.
std::size_t IniDocument::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].isHeader && equalsNoCase(lines_[i].section, section))
            return i;
    return npos;
}

std::size_t IniDocument::findKey(std::size_t header, std::string_view key) const {
    // The scan stops at the next header, so a key is looked up only within its own section block.
    for (std::size_t i = header + 1; i < lines_.size() && !lines_[i].isHeader; ++i)
        if (lines_[i].isKey && equalsNoCase(lines_[i].key, key))
            return i;
    return npos;
}

std::optional<std::string> IniDocument::get(std::string_view section, std::string_view key) const {
    const auto header = findSection(section);
    if (header == npos)
        return std::nullopt;
    const auto k = findKey(header, key);
    if (k == npos)
        return std::nullopt;
    return lines_[k].value;
}

bool IniDocument::hasSection(std::string_view section) const {
    return findSection(section) != npos;
}

bool IniDocument::hasKey(std::string_view section, std::string_view key) const {
    const auto header = findSection(section);
    return header != npos && findKey(header, key) != npos;
}

void IniDocument::set(std::string_view sectionIn, std::string_view keyIn, std::string_view valueIn) {
    const std::string section = oneLine(sectionIn);
    const std::string key = oneLine(keyIn);
    const std::string value = oneLine(valueIn);
    Line line;
    line.isKey = true;
    line.key = key;
    line.value = value;
    line.text = key + "=" + value;

    auto header = findSection(section);
    // A missing section is appended at the end with its key: set("NEW", "A", "1") adds "[NEW]" and
    // then "A=1".
    if (header == npos) {
        Line head;
        head.isHeader = true;
        head.section = section;
        head.text = "[" + section + "]";
        lines_.push_back(std::move(head));
        line.section = section;
        lines_.push_back(std::move(line));
        return;
    }
    // The section keeps the spelling of its header, not the caller's.
    line.section = lines_[header].section;
    const auto existing = findKey(header, key);
    if (existing != npos) {
        // The whole line is rebuilt, so spacing such as "Porta = 80" becomes "Porta=81".
        line.key = lines_[existing].key; // keep the spelling the file already has
        line.text = line.key + "=" + value;
        lines_[existing] = std::move(line);
        return;
    }
    // After the section's last key, so blank lines and comments that follow it stay where they are.
    std::size_t insertAt = header + 1;
    // Example: header at 3, keys at 4 and 5, a blank line at 6 and a comment at 7 give insertAt 6,
    // right after the last key. A section with no keys gets the key right after its header.
    for (std::size_t i = header + 1; i < lines_.size() && !lines_[i].isHeader; ++i)
        if (lines_[i].isKey)
            insertAt = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
}

} // namespace velmar
