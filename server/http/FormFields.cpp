// The fields of an application/x-www-form-urlencoded body.
#include "FormFields.h"

#include "base/TextEncoding.h"
#include "base/TextRules.h"

namespace velmar {

namespace {

// Value of one hex digit in either case, or -1, which lets decode tell a malformed escape from a
// real one.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string FormFields::decode(std::string_view component) {
    std::string bytes;
    bytes.reserve(component.size());
    // An escape needs two hex digits after the '%': in "%4" or "%G1" the '%' is copied as is and
    // the characters after it go through the loop on their own. For example, "a+b%41" becomes "a
    // bA".
    for (std::size_t i = 0; i < component.size(); ++i) {
        const char c = component[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < component.size() && hexValue(component[i + 1]) >= 0 &&
                   hexValue(component[i + 2]) >= 0) {
            bytes += static_cast<char>(hexValue(component[i + 1]) * 16 + hexValue(component[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // The UTF-8 check covers the whole decoded component, so one stray byte such as %E9 makes
    // every byte of it be read as Latin-1.
    return text::isValidUtf8(bytes) ? bytes : text::latin1ToUtf8(bytes);
}

FormFields FormFields::parse(std::string_view body) {
    FormFields form;
    std::size_t pos = 0;
    // The `<=` lets the last pair, which has no '&' after it, be read. Empty pairs from "a&&b" or
    // a leading '&' are skipped, and "x=1&y" gives x=1 and y with an empty value.
    while (pos <= body.size()) {
        auto end = body.find('&', pos);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view pair = body.substr(pos, end - pos);
        if (!pair.empty()) {
            // Only the first '=' splits, so "a=b=c" gives name a and value "b=c".
            const auto eq = pair.find('=');
            if (eq == std::string_view::npos)
                form.fields_.emplace_back(decode(pair), std::string());
            else
                form.fields_.emplace_back(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
        }
        pos = end + 1;
    }
    return form;
}

std::string FormFields::text(std::string_view name) const {
    // Linear search over the fields in body order; duplicates are kept, so the first match wins.
    for (const auto& [key, value] : fields_)
        if (text::equalsNoCase(key, name))
            return value;
    return {};
}

int FormFields::lenientInt(std::string_view name) const {
    int value = 0;
    return text::parseWholeNumber(text(name), value) ? value : 0;
}

bool FormFields::strictInt(std::string_view name, int& value) const {
    return text::parseWholeNumber(text(name), value);
}

} // namespace velmar
