// Text encodings at the edges.
#include "TextEncoding.h"

#include <array>

namespace velmar::text {

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned codes, which map to themselves.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Length of the valid UTF-8 sequence at s[i], or 0 when none starts there.
std::size_t sequenceAt(std::string_view s, std::size_t i, char32_t& cp) {
    // Precondition: i < s.size(). A byte below 0x80 is a whole character; for any other byte, its
    // high bits give the length and its low bits start cp.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    // Example: "\xC3\xA9" takes this branch. cp starts as 0x03, and the continuation byte 0xA9
    // adds 0x29 after a 6-bit shift, giving 0xE9.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as invalid, so nothing past the end is
    // read.
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms ("\xC0\x80" decodes to 0, below min 0x80), values past U+10FFFF and
    // UTF-16 surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

template <typename Fn>
void forEachCodePoint(std::string_view s, Fn&& fn) {
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        std::size_t len = sequenceAt(s, i, cp);
        // An invalid byte becomes the character of its own code and decoding moves on by one byte,
        // so decoding never fails.
        if (len == 0) {
            cp = static_cast<unsigned char>(s[i]);
            len = 1;
        }
        fn(cp);
        i += len;
    }
}

} // namespace

std::vector<char32_t> codePoints(std::string_view utf8) {
    std::vector<char32_t> out;
    out.reserve(utf8.size());
    forEachCodePoint(utf8, [&](char32_t cp) { out.push_back(cp); });
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    // Values UTF-8 cannot carry become U+FFFD instead of an ill-formed sequence.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string toUtf8(const std::vector<char32_t>& cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t cp : cps)
        appendUtf8(out, cp);
    return out;
}

std::string utf8ToLatin1(std::string_view utf8, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    // A lone byte 0xE9 is invalid UTF-8, decodes to its own code and passes through unchanged,
    // just as the valid "\xC3\xA9" becomes 0xE9.
    forEachCodePoint(utf8, [&](char32_t cp) { out += cp <= 0xFF ? static_cast<char>(cp) : replacement; });
    return out;
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Without the cast, a byte above 0x7F would convert to a huge char32_t and come out as U+FFFD.
    for (char c : bytes)
        appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    forEachCodePoint(utf8, [&](char32_t cp) {
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            return;
        }
        for (std::size_t k = 0; k < kCp1252High.size(); ++k) {
            // An unassigned slot counts as mapping its byte to itself, the same rule ansiToUtf8
            // uses, so a byte converted to UTF-8 and back keeps its value.
            const char32_t mapped = kCp1252High[k] ? kCp1252High[k] : static_cast<char32_t>(0x80 + k);
            if (mapped == cp) {
                out += static_cast<char>(0x80 + k);
                return;
            }
        }
        // Also reached by a code point in 0x80..0x9F whose slot holds another character: 0x80
        // itself, for one, since slot 0 is assigned.
        out += kUnmappable;
    });
    return out;
}

std::string ansiToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Only an assigned slot is looked up. Every other byte, unassigned ones in 0x80..0x9F
        // included, becomes the code point of the same value.
        if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80])
            appendUtf8(out, kCp1252High[b - 0x80]);
        else
            appendUtf8(out, b);
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        const std::size_t len = sequenceAt(text, i, cp);
        // Unlike the decoders above, the first byte that starts no valid sequence ends the check.
        // An empty text is valid.
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string utf8Left(std::string_view utf8, std::size_t n) {
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < utf8.size() && count < n) {
        char32_t cp;
        std::size_t len = sequenceAt(utf8, i, cp);
        i += len ? len : 1;
        ++count;
    }
    // The prefix is copied byte for byte. Example: "\xC3\xA9a" with n = 1 stops at i = 2 and gives
    // "\xC3\xA9"; n = 0 gives an empty text, and n past the length gives the whole text.
    return std::string(utf8.substr(0, i));
}

std::size_t utf8Length(std::string_view utf8) {
    std::size_t count = 0;
    forEachCodePoint(utf8, [&](char32_t) { ++count; });
    return count;
}

} // namespace velmar::text
