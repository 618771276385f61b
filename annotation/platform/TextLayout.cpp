// Splits a text into the lines DrawText shows: line feeds start lines; word-wrapping breaks at blanks.
#include "platform/TextLayout.h"

#include <cmath>

namespace skrivo {

namespace {

// Each word (with the blanks before it) is measured once, and once more when it starts a new line: the
// work grows with the paragraph's length, not with the square of its lines' lengths.
void wrapParagraph(std::string_view para, int32_t width, const TextLayout::Measure& measure,
                   std::vector<std::string>& out) {
    std::string line;
    double lineAdvance = 0;
    size_t i = 0;
    bool any = false;
    while (i < para.size()) {
        size_t j = i;
        while (j < para.size() && para[j] == ' ')
            ++j;
        size_t k = j;
        while (k < para.size() && para[k] != ' ')
            ++k;
        const std::string_view piece = para.substr(i, k - i);
        const double candidate = lineAdvance + measure(piece);
        if (!any || std::lround(candidate) <= width) {
            line.append(piece);
            lineAdvance = candidate;
            any = true;
        } else {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out.push_back(std::move(line));
            line.assign(para.substr(j, k - j));
            lineAdvance = measure(line);
        }
        i = k;
    }
    out.push_back(std::move(line));
}

} // namespace

std::string TextLayout::singleLine(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

std::vector<std::string> TextLayout::lines(std::string_view text, int32_t width, bool wordBreak,
                                           const Measure& measure) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        const std::string_view para = text.substr(start, end - start);
        if (wordBreak)
            wrapParagraph(para, width, measure, out);
        else
            out.emplace_back(para);
        if (end >= text.size())
            break;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return out;
}

} // namespace skrivo
