// Text encodings at the edges: UTF-8 inside; Latin-1 or Windows-1252 (the ANSI code page of the
// stored 8-bit texts) at controller displays, record files and reply bodies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::text {

// Decodes UTF-8 into code points. A byte that does not start a valid sequence is taken as the
// Latin-1 character of the same code, so texts from outside never make decoding fail.
std::vector<char32_t> codePoints(std::string_view utf8);
std::string toUtf8(const std::vector<char32_t>& codePoints);
void appendUtf8(std::string& out, char32_t cp);

// What a character the target encoding lacks becomes, wherever a peer (the controller's display, a
// processing page, an HTTP client) reads the text: one recognisable mark, never another character.
constexpr char kUnmappable = '?';

// UTF-8 to ISO-8859-1, one byte per character: the controller's display reports, the form fields
// sent to processing pages and the REST reply bodies. A character above U+00FF becomes replacement.
std::string utf8ToLatin1(std::string_view utf8, char replacement = kUnmappable);
// Each byte is the Latin-1 character of that code.
std::string latin1ToUtf8(std::string_view bytes);

// UTF-8 to the ANSI code page (Windows-1252): characters it lacks become kUnmappable.
std::string utf8ToAnsi(std::string_view utf8);
std::string ansiToUtf8(std::string_view bytes);

// True when the text is valid UTF-8.
bool isValidUtf8(std::string_view text);

// The first n characters of a UTF-8 text (whole characters; invalid bytes count as one each).
std::string utf8Left(std::string_view utf8, std::size_t n);
std::size_t utf8Length(std::string_view utf8);

} // namespace velmar::text
