// Reads a text settings (profile) file: "[Section]" and "key=value" lines, looked up without regard to case.
#include "platform/ProfileFile.h"
#include "AnsiText.h"
#include "platform/InputFile.h"
#include "platform/ProblemReport.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace skrivo {

namespace {

// Drops blanks and tabs at both ends, and a CR only at the end, which is what remains of a CR LF
// line after the split at LF.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

ProfileFile ProfileFile::load(const std::filesystem::path& path) {
    const InputFile::Result file = InputFile::read(path.string(), maxFileBytes);
    // Only a refused file is reported; a missing one silently gives the empty profile.
    if (file.status == InputFile::Status::Refused)
        ProblemReport::report("The settings file cannot be read, the defaults are used: " + file.reason);
    return file.read() ? parse(file.text) : ProfileFile{};
}

ProfileFile ProfileFile::parse(std::string_view text) {
    ProfileFile p;
    std::map<std::string, std::string>* current = nullptr;
    size_t pos = 0;
    // The <= lets the last line run when the text does not end in LF; a final LF gives one more
    // empty line, which is skipped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // Without ']' the name runs to the line's end; "[ab]" has close 3, giving substr(1,
            // 2), which is "ab".
            const std::string name = AnsiText::lowerAscii(
                trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
            current = &p.sections_[name]; // a repeated section adds to the first one
            continue;
        }
        const size_t eq = line.find('=');
        // Key lines before any section header are dropped, as are lines with no '='.
        if (!current || eq == std::string_view::npos)
            continue;
        const std::string key = AnsiText::lowerAscii(trim(line.substr(0, eq)));
        std::string_view value = trim(line.substr(eq + 1));
        // Only a matching pair is removed: a value wrapped in two double quotes loses them, while
        // one opening with a double quote and closing with a single quote keeps both.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // emplace leaves an existing key alone, so the first value of a repeated key wins.
        current->emplace(key, std::string(value));
    }
    return p;
}

std::optional<std::string> ProfileFile::find(std::string_view section, std::string_view key) const {
    const auto s = sections_.find(AnsiText::lowerAscii(section));
    if (s == sections_.end())
        return std::nullopt;
    const auto k = s->second.find(AnsiText::lowerAscii(key));
    if (k == s->second.end())
        return std::nullopt;
    return k->second;
}

std::string ProfileFile::getString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue, int32_t fieldSize) const {
    if (fieldSize <= 0)
        return {};
    std::string v = find(section, key).value_or(std::string(defaultValue));
    // Example: fieldSize 4 cuts "hello" to "hel".
    if (v.size() > static_cast<size_t>(fieldSize - 1))
        v.resize(static_cast<size_t>(fieldSize - 1));
    return v;
}

int32_t ProfileFile::getInt(std::string_view section, std::string_view key, int32_t defaultValue) const {
    const auto v = find(section, key);
    if (!v)
        return defaultValue;
    int32_t n = 0;
    const char* b = v->data();
    // A leading '+' is skipped because from_chars does not take it; digits followed by other text
    // still count, so "12px" gives 12, while an empty, non-numeric or out-of-range value gives the
    // default.
    const auto [ptr, ec] = std::from_chars(b + (!v->empty() && v->front() == '+'), b + v->size(), n);
    return ec == std::errc() ? n : defaultValue;
}

} // namespace skrivo
