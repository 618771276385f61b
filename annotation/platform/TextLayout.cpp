// Splits a text into the lines DrawText shows: line feeds start lines; word-wrapping breaks at blanks.
#include "platform/TextLayout.h"

namespace skrivo {

namespace {

void wrapParagraph(std::string_view para, int32_t width, const TextLayout::Measure& measure,
                   std::vector<std::string>& out) {
    std::string line;
    size_t i = 0;
    bool any = false;
    while (i < para.size()) {
        size_t j = i;
        while (j < para.size() && para[j] == ' ')
            ++j;
        size_t k = j;
        while (k < para.size() && para[k] != ' ')
            ++k;
        std::string candidate = line;
        candidate.append(para.substr(i, k - i));
        if (!any || measure(candidate) <= width) {
            line = std::move(candidate);
            any = true;
        } else {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out.push_back(std::move(line));
            line.assign(para.substr(j, k - j));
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
