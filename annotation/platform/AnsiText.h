// Converts the library's 8-bit ANSI (Windows-1252) texts to the UTF-8 that the text rasteriser takes.
#pragma once

#include <string>
#include <string_view>

namespace skrivo {

class AnsiText {
public:
    // Every byte becomes one character; the five bytes Windows-1252 leaves undefined become U+FFFD.
    static std::string toUtf8(std::string_view ansi);
    // ASCII letters lowered, every other byte kept: names compared without regard to case.
    static std::string lowerAscii(std::string_view text);
};

} // namespace skrivo
