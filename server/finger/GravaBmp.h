// Writes a frame as a Windows bitmap file (32 bits per pixel, rows from the bottom), replacing the file
// in one step: a crash leaves the old file or the new one, never a part.
#pragma once

#include "TBitmap32.h"

#include <string>

namespace velmar {

// The bytes of the bitmap file of quadro.
std::string arquivoBmp(const TBitmap32& quadro);
// False (and the reason in erro) when the file could not be written; the old file then stays.
bool gravaBmp(const std::string& caminho, const TBitmap32& quadro, std::string* erro = nullptr);

} // namespace velmar
