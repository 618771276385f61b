// The compositor against a pixel-by-pixel statement of what it must do: every pixel under a cell of a drawn
// kind takes that kind's value and keeps its fourth byte, every other pixel stays as it was, and the mask
// is left clear. Masks of random runs (glyph-like short ones and long ones, and cell values that are no
// kind) on boxes at odd columns and of widths that are no multiple of the sixteen cells copied at a time.
#include "platform/Compositor.h"
#include "platform/Bitmap.h"
#include "platform/CoverageMask.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace skrivo;

namespace {

constexpr COLORREF brushColour = 0x3366CC, ink = 0x0A0B0C, ground = 0xE0D0C0;

// The value a cell asks for at a device pixel, or nothing where the pixel keeps its own.
std::optional<uint32_t> wanted(uint8_t cell, const Brush* brush, bool opaque, int32_t x, int32_t y) {
    switch (cell) {
    case CoverageMask::Ink:
        return pixelOf(ink);
    case CoverageMask::Ground:
        return pixelOf(ground);
    case CoverageMask::Fill:
        if (!brush || brush->kind() == Brush::Kind::Hollow)
            return std::nullopt;
        if (brush->kind() == Brush::Kind::Solid)
            return pixelOf(brush->color());
        if (Brush::hatchBit(brush->hatch(), x & 7, y & 7))
            return pixelOf(brush->color());
        return opaque ? std::optional<uint32_t>(pixelOf(ground)) : std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

TEST(Compositor, EveryCellTakesItsKindsValueAndEveryOtherPixelStays) {
    const Brush solid = Brush::solid(brushColour), hollow = Brush::hollow(),
                hatch = Brush::hatched(HatchStyle::DiagonalCross, brushColour);
    struct Case {
        const char* what;
        const Brush* brush;
        bool opaque;
    };
    const Case cases[] = {
        {"solid brush", &solid, false},   {"no brush", nullptr, false},
        {"hollow brush", &hollow, false}, {"hatch, transparent", &hatch, false},
        {"hatch, opaque", &hatch, true},
    };
    const RECT boxes[] = {{3, 2, 3 + 45, 2 + 30}, {17, 5, 17 + 16, 5 + 9}, {0, 0, 64, 40}, {60, 1, 63, 39}};
    const uint8_t values[] = {0, 0, 0, CoverageMask::Fill, CoverageMask::Ink, CoverageMask::Ground, 2, 7};
    uint32_t random = 12345;
    auto next = [&](uint32_t n) {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) % n;
    };
    CoverageMask mask;
    for (const Case& c : cases)
        for (const RECT& box : boxes) {
            auto bitmap = Bitmap::create(64, 40, 32);
            for (int32_t y = 0; y < 40; ++y)
                for (int32_t x = 0; x < 64; ++x)
                    bitmap->row32(y)[x] = 0x5A000000u | (next(1u << 24));
            std::vector<uint32_t> before(bitmap->row32(0), bitmap->row32(0) + 64 * 40);
            mask.reset(box);
            std::vector<uint8_t> cells(64 * 40, 0);
            for (int32_t y = box.top; y < box.bottom; ++y)
                for (int32_t x = box.left; x < box.right;) {
                    // Short runs like a glyph's, now and then a long one like a shape's inside.
                    const int32_t run = int32_t(next(4) == 0 ? 1 + next(40) : 1 + next(3));
                    const uint8_t v = values[next(sizeof values)];
                    for (int32_t e = std::min(box.right, x + run); x < e; ++x) {
                        mask.cells(y)[x - box.left] = v;
                        cells[size_t(y) * 64 + size_t(x)] = v;
                    }
                }
            Compositor::Sources sources;
            sources.rop = RasterOp::CopyPen;
            sources.brush = c.brush;
            sources.ink = ink;
            sources.ground = ground;
            sources.opaque = c.opaque;
            Compositor::apply(*bitmap, mask, sources);
            for (int32_t y = 0; y < 40; ++y)
                for (int32_t x = 0; x < 64; ++x) {
                    const uint32_t old = before[size_t(y) * 64 + size_t(x)];
                    const std::optional<uint32_t> value =
                        wanted(cells[size_t(y) * 64 + size_t(x)], c.brush, c.opaque, x, y);
                    const uint32_t want = value ? (old & 0xFF000000u) | *value : old;
                    ASSERT_EQ(bitmap->row32(y)[x], want) << c.what << " at " << x << "," << y;
                }
            for (int32_t y = box.top; y < box.bottom; ++y)
                for (int32_t x = 0; x < box.right - box.left; ++x)
                    ASSERT_EQ(mask.cells(y)[x], 0) << c.what << ": the mask is left clear";
        }
}
