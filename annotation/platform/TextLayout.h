// Splits a text into the lines DrawText shows: line feeds start lines; word-wrapping breaks at blanks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace skrivo {

class TextLayout {
public:
    // The advance width of a text before rounding; it must add up over the text's parts (glyph advances
    // without kerning do), so that a line is measured word by word, not again for every word it takes.
    using Measure = std::function<double(std::string_view)>;

    // Single line: the whole text as one line, every CR and LF shown as a blank.
    static std::string singleLine(std::string_view text);
    // Several lines: CR LF, LF and a lone CR each end a line. With wordBreak, a line that would be wider
    // than width (its advance rounded) breaks after its last blank that keeps it within width; the blanks at
    // the break are dropped.
    // A word wider than width stands alone on its line (it is not split).
    static std::vector<std::string> lines(std::string_view text, int32_t width, bool wordBreak,
                                          const Measure& measure);
};

} // namespace skrivo
