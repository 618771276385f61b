// One rubber stamp: the default fonts.
#include "objects/StampEntry.h"

#include <cstring>

namespace skrivo {

LOGFONT StampEntry::defaultFont() {
    // Value-initialized, so every field not set here stays zero.
    LOGFONT f{};
    f.height = 16;
    std::strcpy(f.faceName, "Arial");
    return f;
}

LOGFONT StampEntry::newTextStampFont() {
    // Starts from the same zeroed font. Only the fields listed below are non-zero.
    LOGFONT f{};
    f.height = -13;
    f.weight = 400;
    f.outPrecision = 3;
    f.clipPrecision = 2;
    f.quality = 1;
    f.pitchAndFamily = 18;
    std::strcpy(f.faceName, "Times New Roman");
    return f;
}

} // namespace skrivo
