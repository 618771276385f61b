// Escaping of processing-page addresses and form fields.
#include "UrlEncoding.h"

#include "base/TextEncoding.h"

#include <cstdio>

namespace velmar {

namespace {

// Writes "%" and at least two uppercase hex digits; larger codes get more, so code 300 gives
// "%12C".
void acrescentaEscape(std::string& out, unsigned long codigo) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%%%02lX", codigo);
    out += buf;
}

// Besides the listed characters, control codes and space (below 33) and code points above 8364 are
// escaped; other non-ASCII characters stay as UTF-8.
bool precisaEscape(char32_t c) {
    switch (c) {
    case U'*':
    case U'#':
    case U'%':
    case U'<':
    case U'>':
    case U' ':
    case U'[':
    case U']':
        return true;
    default:
        return c < 33 || c > 8364;
    }
}

} // namespace

// Works on code points, not bytes, and escapes every '%', so an already escaped "%20" becomes
// "%2520".
std::string codificaURL(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (char32_t c : text::codePoints(url)) {
        if (precisaEscape(c))
            acrescentaEscape(out, static_cast<unsigned long>(c));
        else
            text::appendUtf8(out, c);
    }
    return out;
}

// Bytes outside the unreserved set become "%XX" each, with a space as '+'; byte 0xE9 gives "%E9".
// The reserve covers the worst case of three bytes per input byte.
std::string encodeFormField(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~')
            out += ch;
        else if (b == ' ')
            out += '+';
        else
            acrescentaEscape(out, b);
    }
    return out;
}

// Only bytes from 0x7F up are escaped; spaces and '%' pass unchanged.
std::string escapeNonAsciiBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x7F)
            acrescentaEscape(out, b);
        else
            out += ch;
    }
    return out;
}

} // namespace velmar
