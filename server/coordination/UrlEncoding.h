// Escaping of processing-page addresses and form fields as the pages of the installations expect them.
#pragma once

#include <string>
#include <string_view>

namespace velmar {

// Escapes a whole address (UTF-8), character by character: '*', '#', '%', '<', '>', ' ', '[', ']'
// and every character whose code is below 33 or above 8364 become "%" + the code in upper-case
// hexadecimal (two digits at least); every other character stays as it is. A '%' that is already
// in the address is escaped too, so nothing of the address is taken as an escape by mistake.
std::string codificaURL(std::string_view url);

// Form encoding (application/x-www-form-urlencoded) of a byte string: letters, digits and "-._~"
// stay, a blank becomes '+', every other byte "%" + two upper-case hexadecimal digits.
std::string encodeFormField(std::string_view bytes);

// Percent-escapes DEL and every byte from 0x80 up (upper-case hexadecimal), leaving the rest alone:
// what is left of a UTF-8 address after codificaURL goes out on the request line as printable ASCII.
std::string escapeNonAsciiBytes(std::string_view bytes);

} // namespace velmar
