// Puts a coverage mask onto a bitmap: each covered pixel is combined with its source by a raster operation.
#include "platform/Compositor.h"

#include "platform/Bitmap.h"

#include <array>

namespace skrivo {

namespace {

template <RasterOp Op>
inline uint32_t rop(uint32_t d, uint32_t p) {
    if constexpr (Op == RasterOp::Black)
        return 0;
    else if constexpr (Op == RasterOp::NotMergePen)
        return ~(d | p);
    else if constexpr (Op == RasterOp::MaskNotPen)
        return d & ~p;
    else if constexpr (Op == RasterOp::NotCopyPen)
        return ~p;
    else if constexpr (Op == RasterOp::MaskPenNot)
        return p & ~d;
    else if constexpr (Op == RasterOp::Not)
        return ~d;
    else if constexpr (Op == RasterOp::XorPen)
        return d ^ p;
    else if constexpr (Op == RasterOp::NotMaskPen)
        return ~(d & p);
    else if constexpr (Op == RasterOp::MaskPen)
        return d & p;
    else if constexpr (Op == RasterOp::NotXorPen)
        return ~(d ^ p);
    else if constexpr (Op == RasterOp::Nop)
        return d;
    else if constexpr (Op == RasterOp::MergeNotPen)
        return d | ~p;
    else if constexpr (Op == RasterOp::CopyPen)
        return p;
    else if constexpr (Op == RasterOp::MergePenNot)
        return p | ~d;
    else if constexpr (Op == RasterOp::MergePen)
        return d | p;
    else
        return 0xFFFFFFFFu;
}

// The sources of one mask row, as target values: index 0 is unused, 1 to 3 are the cells; Fill varies with
// the device column modulo 8.
struct RowSources {
    std::array<uint32_t, 8> fill{};
    std::array<bool, 8> fillOn{};
    uint32_t ink = 0;
    uint32_t ground = 0;
};

// Converts a colour to the target's value: a 24-bit pixel, or all ones / zero for 1-bit targets.
inline uint32_t valueOf(COLORREF c, bool mono) {
    if (mono)
        return Bitmap::isLight(c) ? 0xFFFFFFu : 0u;
    return pixelOf(c);
}

void rowSources(const Compositor::Sources& s, int32_t y, bool mono, RowSources& out) {
    out.ink = valueOf(s.ink, mono);
    out.ground = valueOf(s.ground, mono);
    const Brush* b = s.brush;
    for (int32_t cx = 0; cx < 8; ++cx) {
        bool on = false;
        COLORREF c = 0;
        if (b) {
            switch (b->kind()) {
            case Brush::Kind::Solid:
                on = true;
                c = b->color();
                break;
            case Brush::Kind::Hatched:
                if (Brush::hatchBit(b->hatch(), cx, y)) {
                    on = true;
                    c = b->color();
                } else if (s.opaque) {
                    on = true;
                    c = s.ground;
                }
                break;
            case Brush::Kind::Pattern: {
                const Brush::Pattern* p = b->patternCells();
                const COLORREF cell = p->colors[static_cast<size_t>((y & 7) * 8 + cx)];
                on = true;
                c = p->monochrome ? (cell ? s.ground : s.textColor) : cell;
                break;
            }
            case Brush::Kind::Hollow:
                break;
            }
        }
        out.fillOn[static_cast<size_t>(cx)] = on;
        out.fill[static_cast<size_t>(cx)] = on ? valueOf(c, mono) : 0;
    }
}

template <RasterOp Op>
void apply32(Bitmap& target, const CoverageMask& mask, const Compositor::Sources& s) {
    const RECT& box = mask.box();
    RowSources rs;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        rowSources(s, y, false, rs);
        const uint8_t* m = mask.row(y);
        uint32_t* px = target.row32(y);
        for (int32_t x = box.left; x < box.right; ++x) {
            const uint8_t cell = m[x - box.left];
            if (!cell)
                continue;
            uint32_t src;
            if (cell == CoverageMask::Fill) {
                if (!rs.fillOn[static_cast<size_t>(x & 7)])
                    continue;
                src = rs.fill[static_cast<size_t>(x & 7)];
            } else {
                src = cell == CoverageMask::Ink ? rs.ink : rs.ground;
            }
            uint32_t& d = px[x];
            d = (d & 0xFF000000u) | (rop<Op>(d, src) & 0x00FFFFFFu);
        }
    }
}

template <RasterOp Op>
void apply1(Bitmap& target, const CoverageMask& mask, const Compositor::Sources& s) {
    const RECT& box = mask.box();
    RowSources rs;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        rowSources(s, y, true, rs);
        const uint8_t* m = mask.row(y);
        for (int32_t x = box.left; x < box.right; ++x) {
            const uint8_t cell = m[x - box.left];
            if (!cell)
                continue;
            uint32_t src;
            if (cell == CoverageMask::Fill) {
                if (!rs.fillOn[static_cast<size_t>(x & 7)])
                    continue;
                src = rs.fill[static_cast<size_t>(x & 7)];
            } else {
                src = cell == CoverageMask::Ink ? rs.ink : rs.ground;
            }
            const uint32_t d = target.bit(x, y) ? 0xFFFFFFu : 0u;
            target.setBit(x, y, (rop<Op>(d, src) & 0xFFFFFFu) != 0);
        }
    }
}

template <RasterOp Op>
void applyAny(Bitmap& target, const CoverageMask& mask, const Compositor::Sources& s) {
    if (target.bitsPerPixel() == 1)
        apply1<Op>(target, mask, s);
    else
        apply32<Op>(target, mask, s);
}

using ApplyFn = void (*)(Bitmap&, const CoverageMask&, const Compositor::Sources&);

constexpr ApplyFn table[17] = {
    nullptr,
    &applyAny<RasterOp::Black>,
    &applyAny<RasterOp::NotMergePen>,
    &applyAny<RasterOp::MaskNotPen>,
    &applyAny<RasterOp::NotCopyPen>,
    &applyAny<RasterOp::MaskPenNot>,
    &applyAny<RasterOp::Not>,
    &applyAny<RasterOp::XorPen>,
    &applyAny<RasterOp::NotMaskPen>,
    &applyAny<RasterOp::MaskPen>,
    &applyAny<RasterOp::NotXorPen>,
    &applyAny<RasterOp::Nop>,
    &applyAny<RasterOp::MergeNotPen>,
    &applyAny<RasterOp::CopyPen>,
    &applyAny<RasterOp::MergePenNot>,
    &applyAny<RasterOp::MergePen>,
    &applyAny<RasterOp::White>,
};

} // namespace

void Compositor::apply(Bitmap& target, const CoverageMask& mask, const Sources& sources) {
    if (isEmpty(mask.box()))
        return;
    const auto i = static_cast<int32_t>(sources.rop);
    (i >= 1 && i <= 16 ? table[i] : table[static_cast<int32_t>(RasterOp::CopyPen)])(target, mask, sources);
}

uint32_t Compositor::combine(RasterOp op, uint32_t dst, uint32_t pen) {
    switch (op) {
    case RasterOp::Black:
        return rop<RasterOp::Black>(dst, pen);
    case RasterOp::NotMergePen:
        return rop<RasterOp::NotMergePen>(dst, pen);
    case RasterOp::MaskNotPen:
        return rop<RasterOp::MaskNotPen>(dst, pen);
    case RasterOp::NotCopyPen:
        return rop<RasterOp::NotCopyPen>(dst, pen);
    case RasterOp::MaskPenNot:
        return rop<RasterOp::MaskPenNot>(dst, pen);
    case RasterOp::Not:
        return rop<RasterOp::Not>(dst, pen);
    case RasterOp::XorPen:
        return rop<RasterOp::XorPen>(dst, pen);
    case RasterOp::NotMaskPen:
        return rop<RasterOp::NotMaskPen>(dst, pen);
    case RasterOp::MaskPen:
        return rop<RasterOp::MaskPen>(dst, pen);
    case RasterOp::NotXorPen:
        return rop<RasterOp::NotXorPen>(dst, pen);
    case RasterOp::Nop:
        return rop<RasterOp::Nop>(dst, pen);
    case RasterOp::MergeNotPen:
        return rop<RasterOp::MergeNotPen>(dst, pen);
    case RasterOp::CopyPen:
        return rop<RasterOp::CopyPen>(dst, pen);
    case RasterOp::MergePenNot:
        return rop<RasterOp::MergePenNot>(dst, pen);
    case RasterOp::MergePen:
        return rop<RasterOp::MergePen>(dst, pen);
    case RasterOp::White:
        return rop<RasterOp::White>(dst, pen);
    }
    return pen;
}

} // namespace skrivo
