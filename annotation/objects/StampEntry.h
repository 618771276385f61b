// One rubber stamp of the stamp library, as the library file keeps it and as a placed stamp carries it.
#pragma once

#include "skrivo32/skrivo32_host.h"

#include <cstdint>
#include <string>

namespace skrivo {

struct StampEntry {
    static constexpr int32_t imageStamp = 0;
    static constexpr int32_t textStamp = 1;
    static constexpr int32_t deleted = 2;
    static constexpr size_t maxName = 49;
    static constexpr size_t maxText = 99;

    int32_t type = textStamp;
    std::string name; // upper case, at most 49 characters
    std::string text; // a text stamp's text with its %D and %T fields, or an image stamp's picture path
    LOGFONT font{};
    COLORREF color = 0;

    // The font of stamps the library does not know: height 16, "Arial", black.
    static LOGFONT defaultFont();
    // The working font of a new text stamp in the text-stamp dialog.
    static LOGFONT newTextStampFont();
};

} // namespace skrivo
