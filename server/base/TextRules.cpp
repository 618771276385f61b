// Small text rules shared at the edges.
#include "TextRules.h"

#include <algorithm>
#include <charconv>

namespace velmar::text {

namespace {

unsigned char lowerAscii(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Only A..Z shift. Bytes from 0x80 up, such as UTF-8 lead bytes, never change.
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
}

} // namespace

bool equalsNoCase(std::string_view a, std::string_view b) {
    // Unequal lengths answer false before any byte is compared.
    return a.size() == b.size() && compareNoCase(a, b) == 0;
}

int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = lowerAscii(a[i]);
        const unsigned char y = lowerAscii(b[i]);
        // Bytes compare as unsigned after lowering, so letters sort by their lower-case code: "Z"
        // sorts after "_", although byte 'Z' is below '_'.
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter sorts first: "ab" comes before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(lowerAscii(c));
    return out;
}

std::string_view trim(std::string_view text) {
    // The result is a view into the caller's text, which must outlive it. An all-blank text gives
    // an empty view.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool parseWholeNumber(std::string_view text, int& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes a '-' itself; a '+' is skipped here, and must not be followed by a second sign
    // ("+-5" is no number).
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-')
            return false;
    }
    if (first == last)
        return false;
    int parsed = 0;
    const auto [end, ec] = std::from_chars(first, last, parsed);
    // Rejects out-of-range values, a lone '-' and trailing bytes such as "12a". value is left
    // untouched on every failure.
    if (ec != std::errc() || end != last)
        return false;
    value = parsed;
    return true;
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the & of an entity just written is never escaped again.
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace velmar::text
