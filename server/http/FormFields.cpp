// The fields of an application/x-www-form-urlencoded body.
#include "FormFields.h"

#include "base/TextEncoding.h"

#include <charconv>

namespace velmar {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool parseInt(const std::string& text, int& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}

} // namespace

std::string FormFields::decode(std::string_view component) {
    std::string bytes;
    bytes.reserve(component.size());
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
    return text::isValidUtf8(bytes) ? bytes : text::latin1ToUtf8(bytes);
}

FormFields FormFields::parse(std::string_view body) {
    FormFields form;
    std::size_t pos = 0;
    while (pos <= body.size()) {
        auto end = body.find('&', pos);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view pair = body.substr(pos, end - pos);
        if (!pair.empty()) {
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
    for (const auto& [key, value] : fields_)
        if (equalsNoCase(key, name))
            return value;
    return {};
}

int FormFields::lenientInt(std::string_view name) const {
    int value = 0;
    return parseInt(text(name), value) ? value : 0;
}

bool FormFields::strictInt(std::string_view name, int& value) const {
    return parseInt(text(name), value);
}

} // namespace velmar
