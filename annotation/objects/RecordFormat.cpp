// The record table of the annotation text format and its locale-independent writer and reader.
#include "objects/RecordFormat.h"

#include <array>
#include <charconv>
#include <cstring>

namespace skrivo {

namespace {

// The formats after the tag. The label and note formats end before their BEL-separated texts, the node kinds
// before their node items; those parts are read and written by their kinds.
constexpr std::array<RecordFormat, kindCount> formats{{
    {Kind::Rectangle, "RECTANGLE", "[RECTANGLE] %ld %ld %ld %ld %ld %ld %ld %ld %lX %lX"},
    {Kind::Hilite, "HILITE", "[HILITE] %ld %ld %ld %ld %lX"},
    {Kind::Line, "LINE", "[LINE] %ld %ld %ld %ld %ld %ld %lX"},
    {Kind::Pointer, "POINTER", "[POINTER] %ld %ld %ld %ld %ld %ld %lX"},
    {Kind::Ellipse, "ELLIPSE", "[ELLIPSE] %ld %ld %ld %ld %ld %ld %ld %ld %lX %lX"},
    {Kind::Polyline, "POLYLINE", "[POLYLINE] %ld %ld %ld %lX"},
    {Kind::Freehand, "FREEHAND", "[FREEHAND] %ld %ld %ld %lX"},
    {Kind::Polygon, "POLYGON", "[POLYGON] %ld %ld %ld %ld %ld %lX %lX"},
    {Kind::Image, "IMAGE", "[IMAGE] %ld %ld %ld %ld %lX %s"},
    {Kind::Label, "LABEL",
     "[LABEL] %ld %ld %ld %ld %ld %lX %lX %lX %ld %ld %ld %ld %ld %d %d %d %d %d %d %d %d "},
    {Kind::Notes, "NOTES",
     "[NOTES] %ld %ld %ld %ld %ld %lX %lX %lX %ld %ld %ld %ld %ld %d %d %d %d %d %d %d %d "},
    {Kind::Stamp, "STAMP", "[STAMP] %ld %ld "},
}};

// These are the six characters C isspace accepts in the classic locale, listed here so that
// reading does not depend on the process locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// This is used to decide whether a "0x" prefix is followed by a digit.
bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The format without its "[TAG]" prefix.
std::string_view bodyFormat(const RecordFormat& f) {
    std::string_view s = f.format;
    // For "[HILITE] %ld ..." this yields " %ld ...". Its leading blank lets the reader skip any
    // white space that follows the tag's bracket.
    const size_t close = s.find(']');
    return close == std::string_view::npos ? s : s.substr(close + 1);
}

} // namespace

std::span<const RecordFormat> RecordFormats::all() {
    return formats;
}

// This is a linear search over the twelve entries. It returns null for Kind::None or any code
// outside the table.
const RecordFormat* RecordFormats::byKind(Kind kind) {
    for (const auto& f : formats)
        if (f.kind == kind)
            return &f;
    return nullptr;
}

// The tag is compared bare, as "LINE", not "[LINE]".
const RecordFormat* RecordFormats::byTag(std::string_view tag) {
    for (const auto& f : formats)
        if (tag == f.tag)
            return &f;
    return nullptr;
}

// to_chars writes the shortest decimal with a leading '-'. For example, -42 gives "-42", and a
// width of 5 pads it to "  -42". 32 bytes hold any int64.
void RecordFormats::appendDecimal(std::string& out, int64_t value, int32_t width) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    const auto len = static_cast<int32_t>(r.ptr - buf);
    if (width > len)
        out.append(static_cast<size_t>(width - len), ' ');
    out.append(buf, r.ptr);
}

// to_chars gives lower-case digits without leading zeros. For example, 0xFF00 gives "ff00",
// upper-cased here to "FF00" to match %lX. Zero writes "0".
void RecordFormats::appendHex(std::string& out, uint32_t value) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, 16);
    for (char* p = buf; p != r.ptr; ++p)
        out.push_back(*p >= 'a' && *p <= 'f' ? static_cast<char>(*p - 'a' + 'A') : *p);
}

// Walks the whole format, tag included, copying literal text and putting the next value in place
// of each directive.
std::string RecordFormats::write(Kind kind, std::initializer_list<Value> values) {
    const RecordFormat* f = byKind(kind);
    std::string out;
    // Kind::None or an unknown code gives an empty line.
    if (!f)
        return out;
    auto next = values.begin();
    std::string_view fmt = f->format;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            out.push_back(fmt[i]);
            continue;
        }
        size_t j = i + 1;
        // Skips the 'l' length modifiers so that the next character names the conversion. A format
        // ending right after '%' is treated as %d.
        while (j < fmt.size() && fmt[j] == 'l')
            ++j;
        const char conv = j < fmt.size() ? fmt[j] : 'd';
        i = j;
        // When the values run out, the directive is dropped, but the literal text around it, such
        // as separating blanks, is still copied.
        if (next == values.end())
            continue;
        const Value& v = *next++;
        // A value whose type does not suit the directive, such as a word for a number or a number
        // for %s, writes nothing.
        if (conv == 's') {
            if (auto* s = std::get_if<std::string_view>(&v))
                out.append(*s);
        } else if (conv == 'X') {
            // A plain int32 under %lX is written as its unsigned bit pattern, so -1 becomes
            // "FFFFFFFF".
            if (auto* h = std::get_if<Hex>(&v))
                appendHex(out, h->value);
            else if (auto* n = std::get_if<int32_t>(&v))
                appendHex(out, static_cast<uint32_t>(*n));
        } else {
            if (auto* n = std::get_if<int32_t>(&v))
                appendDecimal(out, *n);
            else if (auto* h = std::get_if<Hex>(&v))
                appendDecimal(out, h->value);
        }
    }
    return out;
}

int32_t RecordFormats::read(Kind kind, std::string_view body, std::initializer_list<Slot> slots,
                            size_t* consumed) {
    const RecordFormat* f = byKind(kind);
    // With no format, nothing is read and consumed reports 0.
    if (!f) {
        if (consumed)
            *consumed = 0;
        return 0;
    }
    // Only the part of the format after "]" is matched, because the caller passes the text that
    // follows the tag.
    return scan(bodyFormat(*f), body, slots, consumed);
}

int32_t RecordFormats::scan(std::string_view fmt, std::string_view text, std::initializer_list<Slot> slots,
                            size_t* consumed) {
    size_t pos = 0;
    int32_t stored = 0;
    auto next = slots.begin();
    auto skipSpace = [&] {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
    };
    // The loop ends when the slots run out. Format text after the last filled directive is never
    // matched, so consumed stops right after that value.
    for (size_t i = 0; i < fmt.size() && next != slots.end(); ++i) {
        const char c = fmt[i];
        // A run of white space in the format matches any amount of white space in the text, none
        // included.
        if (isSpace(c)) {
            skipSpace();
            continue;
        }
        if (c != '%') {
            // A literal that differs ends reading, keeping the values stored so far.
            if (pos >= text.size() || text[pos] != c)
                break;
            ++pos;
            continue;
        }
        size_t j = i + 1;
        while (j < fmt.size() && fmt[j] == 'l')
            ++j;
        const char conv = j < fmt.size() ? fmt[j] : 'd';
        i = j;
        // As in scanf, each conversion skips leading white space even without a blank before it in
        // the format.
        skipSpace();
        const Slot& slot = *next;
        if (conv == 's') {
            const size_t start = pos;
            while (pos < text.size() && !isSpace(text[pos]))
                ++pos;
            // An empty word, at the end of the text, counts as missing.
            if (pos == start)
                break;
            if (auto* s = std::get_if<std::string*>(&slot))
                (*s)->assign(text.substr(start, pos - start));
        } else {
            size_t p = pos;
            bool negative = false;
            // One sign is taken here for both bases, because from_chars into an unsigned type
            // accepts neither '+' nor '-'.
            if (p < text.size() && (text[p] == '-' || text[p] == '+'))
                negative = text[p++] == '-';
            const int base = conv == 'X' || conv == 'x' ? 16 : 10;
            // A "0x" prefix is skipped only when a hex digit follows. So "0x" alone reads as 0 and
            // leaves "x" unread.
            if (base == 16 && p + 1 < text.size() && text[p] == '0' &&
                (text[p + 1] == 'x' || text[p + 1] == 'X') && p + 2 < text.size() && isHexDigit(text[p + 2]))
                p += 2;
            uint64_t magnitude = 0;
            const auto r = std::from_chars(text.data() + p, text.data() + text.size(), magnitude, base);
            // No digits, or a number beyond uint64_t (result_out_of_range), ends reading.
            if (r.ptr == text.data() + p || r.ec != std::errc())
                break;
            const size_t end = static_cast<size_t>(r.ptr - text.data());
            if (base == 16) {
                // Hex keeps the full unsigned 32-bit range, so "FFFFFFFF" is 4294967295. A minus
                // sign negates modulo 2^32, so "-1" stores 0xFFFFFFFF.
                if (magnitude > 0xFFFFFFFFull)
                    break;
                const auto u = static_cast<uint32_t>(magnitude);
                const uint32_t value = negative ? 0u - u : u;
                if (auto* out = std::get_if<uint32_t*>(&slot))
                    **out = value;
                else if (auto* outI = std::get_if<int32_t*>(&slot))
                    **outI = static_cast<int32_t>(value);
            } else {
                // The bounds admit -2147483648 through 2147483647. The negative bound is one
                // larger, so "-2147483648" is accepted.
                if (magnitude > (negative ? 2147483648ull : 2147483647ull))
                    break; // out of the 32-bit range: treated as a malformed value
                const int64_t v =
                    negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
                if (auto* outI = std::get_if<int32_t*>(&slot))
                    **outI = static_cast<int32_t>(v);
                else if (auto* out = std::get_if<uint32_t*>(&slot))
                    **out = static_cast<uint32_t>(v);
            }
            // The position moves past a number only when it is stored. On a break, pos stays at
            // the start of the bad value, after its leading blanks.
            pos = end;
        }
        ++next;
        ++stored;
    }
    if (consumed)
        *consumed = pos;
    return stored;
}

} // namespace skrivo
