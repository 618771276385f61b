// The fields of an application/x-www-form-urlencoded body: names without regard to case, first wins.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar {

class FormFields {
public:
    // Parses name=value pairs separated by '&'; '+' is a blank; %XX escapes are decoded, a malformed
    // escape is taken literally. Decoded bytes that are not UTF-8 are read as Latin-1.
    static FormFields parse(std::string_view body);

    // The first field of that name (compared without regard to case); empty when absent.
    std::string text(std::string_view name) const;
    // Lenient integer: a value that is not a whole 32-bit number (the empty text included) is 0.
    int lenientInt(std::string_view name) const;
    // Strict integer: false when the value is not a whole 32-bit number.
    bool strictInt(std::string_view name, int& value) const;

    // Decodes one form component (exposed for tests).
    static std::string decode(std::string_view component);

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

} // namespace velmar
