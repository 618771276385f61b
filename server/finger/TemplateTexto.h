// The template text: how a template leaves the system (a live enrolment's result) and enters it (an
// import). Base64 of: finger index (2 characters), user id (20), template size (4), all blank-padded
// on the right, then the template bytes.
#pragma once

#include "TTemplateFinger.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmar {

// A template text that cannot give a whole template.
class TemplateTextoInvalido : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Cuts texto to largura bytes, or pads it with blanks on the right.
std::string completaCampo(std::string_view texto, std::size_t largura);

// The template text of t: finger index in decimal (a longer number keeps its first 2 digits), the user id
// in the ANSI code page (a longer one keeps its first 20 characters), the size in decimal. Lines of 76
// characters joined by CR LF. Throws TemplateTextoInvalido for a template of 10 000 bytes or more,
// whose size does not fit the 4-character field.
std::string templateParaTexto(const TTemplateFinger& t);

// Reads a template text (single-byte text; the user id comes back as UTF-8). Blanks and control
// characters around each field are dropped; a field that is not a number reads as 0. Rigidez and
// Resolucao are 0. Throws TemplateTextoInvalido when the decoded bytes are fewer than the 26 of the
// fields plus the size the text announces, or the size is negative or above the template capacity:
// such a text holds no whole template, and storing part of one would store a finger that never matches.
TTemplateFinger templateDeTexto(std::string_view texto);

} // namespace velmar
