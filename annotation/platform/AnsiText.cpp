// Converts the library's 8-bit ANSI (Windows-1252) texts to the UTF-8 that the text rasteriser takes.
#include "platform/AnsiText.h"

#include <cstdint>

namespace skrivo {

namespace {

// Code points of the bytes 0x80 to 0x9F; 0 marks the undefined ones.
constexpr char32_t high1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                   0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Encodes one code point as UTF-8 in one, two or three bytes; toUtf8 never passes a value above
// 0xFFFD, so no four-byte form is needed. For example 0xE9 becomes C3 A9.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

// Bytes below 0x80 and from 0xA0 up keep their value as the code point, so 0xE9 becomes U+00E9;
// bytes 0x80 to 0x9F are looked up in the table, and its zero slots become U+FFFD. The reserve is
// only a lower bound, since each non-ASCII byte grows to two or three bytes.
std::string AnsiText::toUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char ch : ansi) {
        const auto b = static_cast<uint8_t>(ch);
        char32_t c = b;
        if (b >= 0x80 && b < 0xA0)
            c = high1252[b - 0x80] ? high1252[b - 0x80] : 0xFFFD;
        append(out, c);
    }
    return out;
}

// Only A to Z are lowered, by adding 32; bytes above 0x7F, such as accented letters, stay as they
// are.
std::string AnsiText::lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

} // namespace skrivo
