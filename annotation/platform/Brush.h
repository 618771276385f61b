// How areas are filled: solid, one of six hatches, an 8 x 8 pattern, or hollow (a plain value).
#pragma once

#include "platform/GdiTypes.h"

#include <array>
#include <memory>

namespace skrivo {

class Bitmap;

class Brush {
public:
    enum class Kind { Solid, Hatched, Pattern, Hollow };

    // The 8 x 8 cells of a pattern brush. A pattern made from a 1-bit bitmap keeps its bits: they take the
    // device context's text colour (0 bits) and background colour (1 bits) when drawn.
    struct Pattern {
        bool monochrome = false;
        std::array<COLORREF, 64> colors{}; // row-major; for monochrome: 0 or 0xFFFFFF
    };

    Brush() = default; // solid white
    static Brush solid(COLORREF c);
    static Brush hatched(HatchStyle style, COLORREF c);
    // A hatch read from outside: 0 to 5 give that hatch, anything else a solid brush.
    static Brush hatchedOrSolid(int32_t hatch, COLORREF c);
    // The top-left 8 x 8 pixels of the bitmap, repeated when it is smaller; hollow for a null bitmap.
    static Brush pattern(const Bitmap* bitmap);
    static Brush hollow();

    Kind kind() const { return kind_; }
    COLORREF color() const { return color_; }
    HatchStyle hatch() const { return hatch_; }
    const Pattern* patternCells() const { return pattern_.get(); }
    bool isHollow() const { return kind_ == Kind::Hollow; }

    // Whether a hatch line passes through the device pixel (x, y); hatches repeat every 8 pixels from the
    // device origin.
    static bool hatchBit(HatchStyle style, int32_t x, int32_t y);

private:
    Kind kind_ = Kind::Solid;
    COLORREF color_ = 0xFFFFFF;
    HatchStyle hatch_ = HatchStyle::Horizontal;
    std::shared_ptr<const Pattern> pattern_;
};

} // namespace skrivo
