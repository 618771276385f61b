// One plugged reader: its id, where it sits, and the last frame and template captured on it.
#pragma once

#include "TBitmap32.h"
#include "TTemplateFinger.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmar {

// The last raw image of a reader, as the reader's control delivers it, and the size of the last frame.
struct TRawImage {
    std::vector<std::uint8_t> img; // grey bytes, rows from the top (empty when none)
    int width = 0;
    int Height = 0;
    int Res = 0; // dots per inch as the control reports it

    bool operator==(const TRawImage&) const = default;
};

class TSensorEscopo {
public:
    explicit TSensorEscopo(std::string IdSensor);

    std::uint32_t context = 0; // matching context of a reader make that has one; 0 when none
    TRawImage raw;
    std::string IdSensor;         // the reader's serial number (or its control's sensor id)
    int nInterface = 0;           // the scanner library's interface index, 0 to 127
    std::optional<TBitmap32> bmp; // the last frame; owned
    TTemplateFinger Template;     // the last capture; after identification also the matched user

    // A new entry with the same IdSensor, context and raw record, and copies of the bitmap and template
    // (nothing is shared, so each entry frees only its own).
    std::unique_ptr<TSensorEscopo> fazCopia() const;
};

} // namespace velmar
