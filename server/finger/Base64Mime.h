// Base64 with the MIME alphabet as template texts use it: CR LF after every 76 output characters, and a
// lenient decoder.
#pragma once

#include <string>
#include <string_view>

namespace velmar {

// The Base64 text of bytes ("=" padding), with CR LF after every 76 characters (57 input bytes) and
// none after the last line.
std::string codificaBase64Mime(std::string_view bytes);

// The bytes of a Base64 text. Every character outside the alphabet (line breaks, blanks, "=") is
// ignored; a final group of 2 or 3 characters gives 1 or 2 bytes, a single leftover character nothing.
std::string decodificaBase64Mime(std::string_view texto);

} // namespace velmar
