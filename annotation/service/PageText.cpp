// The page text writer and reader.
#include "service/PageText.h"

#include "objects/RecordFormat.h"

namespace skrivo {

namespace {

// The record length as the C library's atol reads it: leading white space, a sign, digits; saturating.
int64_t leadingNumber(std::string_view s) {
    // Skips the blanks that isspace accepts in the C locale: space, and tab through carriage
    // return (codes 9 to 13).
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Digit reading stops once the value passes 2^40, so a long digit run cannot overflow
        // int64. For example, "-12 " gives -12 and "abc" gives 0.
        if (v > (int64_t(1) << 40))
            break;
    }
    return negative ? -v : v;
}

} // namespace

std::string PageText::write(const std::vector<std::string>& records) {
    std::string out;
    for (const std::string& record : records) {
        if (record.empty())
            continue;
        // The length counts the record plus its line feed: a 5-byte record is written as "6 ", the
        // record, then '\n'.
        RecordFormats::appendDecimal(out, static_cast<int64_t>(record.size()) + 1);
        out.push_back(' ');
        out.append(record);
        out.push_back('\n');
    }
    return out;
}

void PageText::read(std::string_view text, const RecordSink& sink) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('[', pos);
        if (open == std::string_view::npos)
            return;
        // The text before '[' must read as a positive number; "0 [", "-3 [" or no digits at all
        // stop reading. The number is never used to find where the record ends.
        if (leadingNumber(text.substr(pos, open - pos)) <= 0)
            return;
        const size_t close = text.find(']', open + 1);
        const size_t tagEnd = close == std::string_view::npos ? text.size() : close;
        const std::string_view tag = text.substr(open + 1, tagEnd - open - 1);
        // A '[' without a ']' takes the rest of the text as its tag and leaves nothing after it,
        // so the loop ends after this record.
        pos = close == std::string_view::npos ? text.size() : close + 1;
        // An empty tag skips only the brackets. The rest of that line then becomes part of the
        // prefix searched before the next '['.
        if (tag.empty())
            continue;
        const size_t lineFeed = text.find('\n', pos);
        const size_t bodyEnd = lineFeed == std::string_view::npos ? text.size() : lineFeed;
        const std::string_view body = text.substr(pos, bodyEnd - pos);
        pos = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
        // Tags that RecordFormats does not know are passed over. A false return from the sink ends
        // reading at once.
        if (const RecordFormat* format = RecordFormats::byTag(tag))
            if (!sink(format->kind, body))
                return;
    }
}

} // namespace skrivo
