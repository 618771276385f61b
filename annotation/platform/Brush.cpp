// How areas are filled: solid, one of six hatches, an 8 x 8 pattern, or hollow (a plain value).
#include "platform/Brush.h"

#include "platform/Bitmap.h"

namespace skrivo {

Brush Brush::solid(COLORREF c) {
    Brush b;
    b.kind_ = Kind::Solid;
    // Only the low 24 bits of the colour are kept.
    b.color_ = c & 0xFFFFFF;
    return b;
}

Brush Brush::hatched(HatchStyle style, COLORREF c) {
    Brush b;
    b.kind_ = Kind::Hatched;
    b.color_ = c & 0xFFFFFF;
    b.hatch_ = style;
    return b;
}

Brush Brush::hatchedOrSolid(int32_t hatch, COLORREF c) {
    if (hatch >= 0 && hatch <= 5)
        return hatched(static_cast<HatchStyle>(hatch), c);
    return solid(c);
}

Brush Brush::pattern(const Bitmap* bitmap) {
    if (!bitmap)
        return hollow();
    auto p = std::make_shared<Pattern>();
    p->monochrome = bitmap->bitsPerPixel() == 1;
    // Coordinates wrap on smaller bitmaps: on a 3 x 3 bitmap, cell (4, 7) reads pixel (1, 1).
    // pixel returns only 0 or 0xFFFFFF for 1-bit bitmaps, as monochrome cells expect.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            p->colors[static_cast<size_t>(y * 8 + x)] =
                bitmap->pixel(x % bitmap->width(), y % bitmap->height());
    Brush b;
    b.kind_ = Kind::Pattern;
    b.color_ = 0;
    b.pattern_ = std::move(p);
    return b;
}

Brush Brush::hollow() {
    Brush b;
    b.kind_ = Kind::Hollow;
    b.color_ = 0;
    return b;
}

// Masking with 7 also wraps negative device coordinates: x = -1 gives cell column 7.
bool Brush::hatchBit(HatchStyle style, int32_t x, int32_t y) {
    const int32_t cx = x & 7;
    const int32_t cy = y & 7;
    switch (style) {
    case HatchStyle::Horizontal:
        return cy == 4;
    case HatchStyle::Vertical:
        return cx == 4;
    case HatchStyle::ForwardDiagonal:
        return cx == cy;
    case HatchStyle::BackwardDiagonal:
        return cx + cy == 7;
    case HatchStyle::Cross:
        return cy == 4 || cx == 4;
    case HatchStyle::DiagonalCross:
        return cx == cy || cx + cy == 7;
    }
    // Reached only for values outside the six enumerated styles, which get no hatch line.
    return false;
}

} // namespace skrivo
