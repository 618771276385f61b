// Small text rules shared at the edges: names compared without regard to case, whole numbers.
#pragma once

#include <string>
#include <string_view>

namespace velmar::text {

// ASCII letters compared without regard to case; every other byte exactly.
bool equalsNoCase(std::string_view a, std::string_view b);
// The same rule as an order: negative, 0 or positive as a sorts before, with or after b.
int compareNoCase(std::string_view a, std::string_view b);

// The text with ASCII letters in lower case; every other byte as it is.
std::string toLowerAscii(std::string_view text);

// The text without the blanks, tabs, carriage returns and line feeds at either end.
std::string_view trim(std::string_view text);

// The text made safe inside HTML content and quoted attribute values: & < > " ' become entities.
std::string escapeHtml(std::string_view text);

// A whole 32-bit decimal number with an optional sign and nothing else (no blanks); false otherwise.
bool parseWholeNumber(std::string_view text, int& value);

} // namespace velmar::text
