// The colour table a picture reader hands out with a bitmap. Drawing is in 32-bit colour, so selecting and
// realising a palette changes no pixel; it is kept so that callers can follow the usual steps.
#pragma once

#include "platform/GdiTypes.h"

#include <vector>

namespace skrivo {

class Palette {
public:
    Palette() = default;
    explicit Palette(std::vector<COLORREF> colors) : colors_(std::move(colors)) {}
    const std::vector<COLORREF>& colors() const { return colors_; }

private:
    std::vector<COLORREF> colors_;
};

} // namespace skrivo
