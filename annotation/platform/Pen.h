// How outlines and lines are drawn: style, width in pixels and colour (a plain value).
#pragma once

#include "platform/GdiTypes.h"

#include <algorithm>

namespace skrivo {

struct Pen {
    // Wider pens are drawn this wide.
    static constexpr int32_t maxWidth = 4096;

    PenStyle style = PenStyle::Solid;
    int32_t width = 1; // 0 and 1 both mean one pixel
    COLORREF color = 0;

    static Pen solid(COLORREF c, int32_t w = 1) { return Pen{PenStyle::Solid, w, c}; }
    static Pen null() { return Pen{PenStyle::Null, 1, 0}; }
    // A style read from outside: values other than 0 to 5 become solid.
    static PenStyle styleFrom(int32_t value) {
        return value >= 0 && value <= 5 ? static_cast<PenStyle>(value) : PenStyle::Solid;
    }

    bool isNull() const { return style == PenStyle::Null; }
    // The width actually drawn: at least 1, at most maxWidth.
    int32_t effectiveWidth() const { return std::clamp(width, 1, maxWidth); }
    // Dashes and dots exist only on one-pixel pens; wider styled pens draw solid.
    PenStyle effectiveStyle() const {
        return (effectiveWidth() > 1 && style != PenStyle::Null) ? PenStyle::Solid : style;
    }
};

// Pixel runs of the one-pixel pen styles: on, off, on, off...
struct PenDashes {
    int count;
    int runs[6];
    int period;
};
constexpr PenDashes dashesOf(PenStyle s) {
    switch (s) {
    case PenStyle::Dash:
        return {2, {18, 6}, 24};
    case PenStyle::Dot:
        return {2, {3, 3}, 6};
    case PenStyle::DashDot:
        return {4, {9, 6, 3, 6}, 24};
    case PenStyle::DashDotDot:
        return {6, {9, 3, 3, 3, 3, 3}, 24};
    default:
        return {0, {}, 0};
    }
}

} // namespace skrivo
