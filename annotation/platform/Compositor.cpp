// Puts a coverage mask onto a bitmap: each covered pixel is combined with its source by a raster operation.
#include "platform/Compositor.h"

#include "platform/Bitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// For each of the 8 row phases, the value and presence of every cell kind at every column phase.
struct PhaseTable {
    uint32_t value[8][4][8];
    bool on[8][4][8];
};

void buildTable(const Compositor::Sources& s, bool mono, PhaseTable& t) {
    RowSources rs;
    for (int32_t y = 0; y < 8; ++y) {
        rowSources(s, y, mono, rs);
        for (int32_t x = 0; x < 8; ++x) {
            t.on[y][CoverageMask::None][x] = false;
            t.value[y][CoverageMask::None][x] = 0;
            t.on[y][1][x] = rs.fillOn[static_cast<size_t>(x)];
            t.value[y][1][x] = rs.fill[static_cast<size_t>(x)];
            t.on[y][2][x] = true;
            t.value[y][2][x] = rs.ink;
            t.on[y][3][x] = true;
            t.value[y][3][x] = rs.ground;
        }
    }
}

// Walks the covered cells of one mask row, skipping empty runs eight cells at a time and handing runs of
// eight equal cells over whole.
template <typename Visit, typename VisitRun>
inline void forCovered(const uint8_t* m, int32_t begin, int32_t end, Visit visit, VisitRun visitRun) {
    for (int32_t x0 = begin; x0 < end; x0 += 8) {
        const int32_t n = std::min(8, end - x0);
        if (n == 8) {
            uint64_t word;
            std::memcpy(&word, m + x0, 8);
            if (!word)
                continue;
            const uint8_t first = m[x0];
            if (CoverageMask::slot(first) && word == first * 0x0101010101010101ull) {
                visitRun(x0, CoverageMask::slot(first));
                continue;
            }
        }
        for (int32_t x = x0; x < x0 + n; ++x)
            if (const int slot = CoverageMask::slot(m[x]))
                visit(x, static_cast<uint8_t>(slot));
    }
}

// The index of the first byte of the eight in word (in memory order) that differs from the same byte of
// pattern; word != pattern.
inline int32_t firstDifferent(uint64_t word, uint64_t pattern) {
    static_assert(std::endian::native == std::endian::little, "the first byte in memory is the lowest");
    return std::countr_zero(word ^ pattern) / 8;
}

// The end of the run of cells equal to m[x] that starts at x.
inline int32_t runEnd(const uint8_t* m, int32_t x, int32_t end) {
    const uint8_t cell = m[x];
    int32_t e = x + 1;
#ifdef __SSE2__
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(cell));
    while (e + 16 <= end) {
        const auto same = static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + e)), pattern)));
        if (same != 0xFFFFu)
            return e + std::countr_one(same);
        e += 16;
    }
#endif
    const uint64_t pattern64 = cell * 0x0101010101010101ull;
    while (e + 8 <= end) {
        uint64_t word;
        std::memcpy(&word, m + e, 8);
        if (word != pattern64)
            return e + firstDifferent(word, pattern64);
        e += 8;
    }
    while (e < end && m[e] == cell)
        ++e;
    return e;
}

// The first non-empty cell at or after x, or end.
inline int32_t nextCovered(const uint8_t* m, int32_t x, int32_t end) {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    while (x + 16 <= end) {
        const auto empty = static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x)), zero)));
        if (empty != 0xFFFFu)
            return x + std::countr_one(empty);
        x += 16;
    }
#endif
    while (x + 8 <= end) {
        uint64_t word;
        std::memcpy(&word, m + x, 8);
        if (word)
            return x + firstDifferent(word, 0);
        x += 8;
    }
    while (x < end && !m[x])
        ++x;
    return x;
}

// Whether a cell kind has one value at every column of a row phase: its runs then need no lookups.
void buildUniform(const PhaseTable& t, bool (&uniform)[8][4]) {
    for (int y = 0; y < 8; ++y)
        for (int c = 0; c < 4; ++c) {
            uniform[y][c] = true;
            for (int x = 0; x < 8; ++x)
                uniform[y][c] = uniform[y][c] && t.on[y][c][x] && t.value[y][c][x] == t.value[y][c][0];
        }
}

// The tables of the last sources, kept because consecutive calls (the parts of one shape, shapes of one
// object) mostly share their colours and brush.
// For copies: per row phase, whether every cell kind is either one value at every column or never drawn
// (a solid or no brush, not a hatch or pattern), with the values to copy and which kinds are drawn.
struct CopySelect {
    bool simple = false;
    uint32_t value[4] = {0, 0, 0, 0}; // colour bits only
    bool on[4] = {false, false, false, false};
};

struct Prepared {
    PhaseTable table;
    bool uniform[8][4];
    CopySelect select[8];
};

void buildSelect(const PhaseTable& t, const bool (&uniform)[8][4], CopySelect (&select)[8]) {
    for (int y = 0; y < 8; ++y) {
        CopySelect& c = select[y];
        c.simple = true;
        for (int k = 1; k < 4; ++k) {
            bool never = true;
            for (int x = 0; x < 8; ++x)
                never = never && !t.on[y][k][x];
            c.on[k] = uniform[y][k];
            c.value[k] = uniform[y][k] ? t.value[y][k][0] & 0x00FFFFFFu : 0;
            c.simple = c.simple && (uniform[y][k] || never);
        }
    }
}

const Prepared& prepare(const Compositor::Sources& s, bool mono) {
    struct Key {
        bool valid = false;
        bool mono = false;
        Brush::Kind kind = Brush::Kind::Hollow;
        COLORREF color = 0;
        HatchStyle hatch = HatchStyle::Horizontal;
        const void* pattern = nullptr;
        COLORREF ink = 0, ground = 0, textColor = 0;
        bool opaque = false;
        bool operator==(const Key&) const = default;
    };
    thread_local Key last;
    thread_local Prepared prepared;
    Key key;
    key.valid = true;
    key.mono = mono;
    if (s.brush) {
        key.kind = s.brush->kind();
        key.color = s.brush->color();
        key.hatch = s.brush->hatch();
        key.pattern = s.brush->patternCells();
    }
    key.ink = s.ink;
    key.ground = s.ground;
    key.textColor = s.textColor;
    key.opaque = s.opaque;
    if (!(key == last)) {
        buildTable(s, mono, prepared.table);
        buildUniform(prepared.table, prepared.uniform);
        buildSelect(prepared.table, prepared.uniform, prepared.select);
        last = key;
    }
    return prepared;
}

// One run [x, e) of equal cells on a 32-bit row.
template <RasterOp Op>
inline void span32(uint32_t* px, int32_t x, int32_t e, uint8_t cell, const PhaseTable& t,
                   const bool (&uniform)[8][4], int32_t y) {
    const auto& on = t.on[y & 7];
    const auto& value = t.value[y & 7];
    if (uniform[y & 7][cell]) {
        const uint32_t v = value[cell][0];
        // One pass of whole pixels keeping the fourth byte: the compiler turns it into vector loads, masks
        // and stores of several pixels at once (byte stores of the three colour bytes cannot be combined).
        for (int32_t i = x; i < e; ++i)
            px[i] = (px[i] & 0xFF000000u) | (rop<Op>(px[i], v) & 0x00FFFFFFu);
    } else {
        // Hatches and patterns: the 8 column phases rotated to start at x, and pixels whose cell is off keep
        // their value through a mask instead of a branch, so that the loop vectorises.
        uint32_t val[8], keep[8];
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t c = (x + k) & 7;
            val[k] = value[cell][c];
            keep[k] = on[cell][c] ? 0xFF000000u : 0xFFFFFFFFu;
        }
        int32_t i = x;
        for (; i + 8 <= e; i += 8)
            for (int32_t k = 0; k < 8; ++k) {
                const uint32_t d = px[i + k];
                px[i + k] = (d & keep[k]) | (rop<Op>(d, val[k]) & ~keep[k]);
            }
        for (int32_t k = 0; i < e; ++i, ++k) {
            const uint32_t d = px[i];
            px[i] = (d & keep[k]) | (rop<Op>(d, val[k]) & ~keep[k]);
        }
    }
}

// Asks for the pixels [left, right) of a row a few rows ahead: rows lie a page or more apart, where the
// processor's own prefetching does not follow, and a shape's first pixel on each row otherwise waits for
// memory (a read: the fourth byte of every pixel is kept).
template <int Locality = 3>
inline void prefetchRow(const uint32_t* row, int32_t left, int32_t right) {
    constexpr uintptr_t line = 64;
    const auto last = reinterpret_cast<uintptr_t>(row + right - 1);
    for (uintptr_t a = reinterpret_cast<uintptr_t>(row + left) & ~(line - 1); a <= last; a += line)
        __builtin_prefetch(reinterpret_cast<const void*>(a), 1, Locality);
}

constexpr int32_t prefetchRows = 8;

// A copy of one value per cell kind onto one row (px and m both at the box's left column), sixteen cells at
// a time: blocks of empty cells are skipped, every other block is written whole, each pixel taking its
// cell's value or keeping its own (pixels of empty cells are written back unchanged). Glyphs and shape
// edges make many short runs; this costs the same whatever their number.
inline void copyRow(uint32_t* px, const uint8_t* m, int32_t w, const CopySelect& c) {
    auto one = [&](int32_t x) {
        const int k = CoverageMask::slot(m[x]);
        if (k && c.on[k])
            px[x] = (px[x] & 0xFF000000u) | c.value[k];
    };
    int32_t x = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i fillCell = _mm_set1_epi8(static_cast<char>(CoverageMask::Fill));
    const __m128i inkCell = _mm_set1_epi8(static_cast<char>(CoverageMask::Ink));
    const __m128i groundCell = _mm_set1_epi8(static_cast<char>(CoverageMask::Ground));
    const __m128i fillOn = c.on[1] ? _mm_set1_epi8(-1) : zero, inkOn = c.on[2] ? _mm_set1_epi8(-1) : zero,
                  groundOn = c.on[3] ? _mm_set1_epi8(-1) : zero;
    const __m128i fillValue = _mm_set1_epi32(static_cast<int>(c.value[1])),
                  inkValue = _mm_set1_epi32(static_cast<int>(c.value[2])),
                  groundValue = _mm_set1_epi32(static_cast<int>(c.value[3]));
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 16 <= w; x += 16) {
        const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(cells, zero)) == 0xFFFF)
            continue;
        const __m128i isFill = _mm_and_si128(_mm_cmpeq_epi8(cells, fillCell), fillOn);
        const __m128i isInk = _mm_and_si128(_mm_cmpeq_epi8(cells, inkCell), inkOn);
        const __m128i isGround = _mm_and_si128(_mm_cmpeq_epi8(cells, groundCell), groundOn);
        // Byte masks widened to one 32-bit mask per pixel, four pixels at a time.
        const __m128i fillHalves[2] = {_mm_unpacklo_epi8(isFill, isFill), _mm_unpackhi_epi8(isFill, isFill)};
        const __m128i inkHalves[2] = {_mm_unpacklo_epi8(isInk, isInk), _mm_unpackhi_epi8(isInk, isInk)};
        const __m128i groundHalves[2] = {_mm_unpacklo_epi8(isGround, isGround),
                                         _mm_unpackhi_epi8(isGround, isGround)};
        for (int q = 0; q < 4; ++q) {
            const int half = q / 2;
            const __m128i f = q % 2 ? _mm_unpackhi_epi16(fillHalves[half], fillHalves[half])
                                    : _mm_unpacklo_epi16(fillHalves[half], fillHalves[half]);
            const __m128i i = q % 2 ? _mm_unpackhi_epi16(inkHalves[half], inkHalves[half])
                                    : _mm_unpacklo_epi16(inkHalves[half], inkHalves[half]);
            const __m128i g = q % 2 ? _mm_unpackhi_epi16(groundHalves[half], groundHalves[half])
                                    : _mm_unpacklo_epi16(groundHalves[half], groundHalves[half]);
            const __m128i taken = _mm_or_si128(_mm_or_si128(f, i), g);
            const __m128i colour =
                _mm_or_si128(_mm_or_si128(_mm_and_si128(f, fillValue), _mm_and_si128(i, inkValue)),
                             _mm_and_si128(g, groundValue));
            auto* where = reinterpret_cast<__m128i*>(px + x + 4 * q);
            const __m128i old = _mm_loadu_si128(where);
            const __m128i keep = _mm_or_si128(_mm_andnot_si128(taken, _mm_set1_epi8(-1)), fourth);
            _mm_storeu_si128(where, _mm_or_si128(_mm_and_si128(old, keep), colour));
        }
    }
#endif
    for (; x < w; ++x)
        one(x);
}

template <RasterOp Op>
void apply32(Bitmap& target, CoverageMask& mask, const Compositor::Sources& s) {
    const RECT& box = mask.box();
    const Prepared& p = prepare(s, false);
    const PhaseTable& t = p.table;
    const auto& uniform = p.uniform;
    const int32_t w = box.right - box.left;
    for (int32_t y = box.top; y < std::min(box.bottom, box.top + prefetchRows); ++y)
        prefetchRow(target.row32(y), box.left, box.right);
    for (int32_t y = box.top; y < box.bottom; ++y) {
        if (y + prefetchRows < box.bottom)
            prefetchRow(target.row32(y + prefetchRows), box.left, box.right);
        uint8_t* m = mask.cells(y);
        uint32_t* px = target.row32(y);
        if constexpr (Op == RasterOp::CopyPen) {
            if (p.select[y & 7].simple) {
                copyRow(px + box.left, m, w, p.select[y & 7]);
                std::memset(m, 0, static_cast<size_t>(w));
                continue;
            }
        }
        int32_t x = 0; // mask index; the device column is box.left + x
        while (x < w) {
            x = nextCovered(m, x, w);
            if (x >= w)
                break;
            const uint8_t cell = m[x];
            const int32_t e = runEnd(m, x, w);
            if (const int slot = CoverageMask::slot(cell))
                span32<Op>(px, box.left + x, box.left + e, static_cast<uint8_t>(slot), t, uniform, y);
            x = e;
        }
        // The mask is left clear for the next drawing, while the row is still in the cache.
        std::memset(m, 0, static_cast<size_t>(w));
    }
}

template <RasterOp Op>
void rect32(Bitmap& target, const RECT& r, uint8_t cell, const Compositor::Sources& s) {
    const Prepared& p = prepare(s, false);
    cell = static_cast<uint8_t>(CoverageMask::slot(cell));
    if (!cell)
        return;
    for (int32_t y = r.top; y < std::min(r.bottom, r.top + prefetchRows); ++y)
        prefetchRow(target.row32(y), r.left, r.right);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        if (y + prefetchRows < r.bottom)
            prefetchRow(target.row32(y + prefetchRows), r.left, r.right);
        span32<Op>(target.row32(y), r.left, r.right, cell, p.table, p.uniform, y);
    }
}

template <RasterOp Op>
void apply1(Bitmap& target, CoverageMask& mask, const Compositor::Sources& s) {
    const RECT& box = mask.box();
    const PhaseTable& t = prepare(s, true).table;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        const auto& on = t.on[y & 7];
        const auto& value = t.value[y & 7];
        auto one = [&](int32_t x, uint8_t cell) {
            if (!on[cell][x & 7])
                return;
            const uint32_t d = target.bit(x, y) ? 0xFFFFFFu : 0u;
            target.setBit(x, y, (rop<Op>(d, value[cell][x & 7]) & 0xFFFFFFu) != 0);
        };
        uint8_t* m = mask.cells(y);
        const int32_t w = box.right - box.left;
        forCovered(
            m, 0, w, [&](int32_t x, uint8_t cell) { one(box.left + x, cell); },
            [&](int32_t x0, uint8_t cell) {
                for (int32_t x = box.left + x0; x < box.left + x0 + 8; ++x)
                    one(x, cell);
            });
        std::memset(m, 0, static_cast<size_t>(w));
    }
}

template <RasterOp Op>
void applyAny(Bitmap& target, CoverageMask& mask, const Compositor::Sources& s) {
    if (target.bitsPerPixel() == 1)
        apply1<Op>(target, mask, s);
    else
        apply32<Op>(target, mask, s);
}

using ApplyFn = void (*)(Bitmap&, CoverageMask&, const Compositor::Sources&);
using RectFn = void (*)(Bitmap&, const RECT&, uint8_t, const Compositor::Sources&);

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

constexpr RectFn rectTable[17] = {
    nullptr,
    &rect32<RasterOp::Black>,
    &rect32<RasterOp::NotMergePen>,
    &rect32<RasterOp::MaskNotPen>,
    &rect32<RasterOp::NotCopyPen>,
    &rect32<RasterOp::MaskPenNot>,
    &rect32<RasterOp::Not>,
    &rect32<RasterOp::XorPen>,
    &rect32<RasterOp::NotMaskPen>,
    &rect32<RasterOp::MaskPen>,
    &rect32<RasterOp::NotXorPen>,
    &rect32<RasterOp::Nop>,
    &rect32<RasterOp::MergeNotPen>,
    &rect32<RasterOp::CopyPen>,
    &rect32<RasterOp::MergePenNot>,
    &rect32<RasterOp::MergePen>,
    &rect32<RasterOp::White>,
};

} // namespace

void Compositor::applyRect(Bitmap& target, const RECT& r, CoverageMask::Cell cell, const Sources& sources) {
    if (isEmpty(r) || target.bitsPerPixel() != 32 || r.left < 0 || r.top < 0 || r.right > target.width() ||
        r.bottom > target.height())
        return;
    const auto i = static_cast<int32_t>(sources.rop);
    (i >= 1 && i <= 16 ? rectTable[i] : rectTable[static_cast<int32_t>(RasterOp::CopyPen)])(target, r, cell,
                                                                                            sources);
}

void Compositor::apply(Bitmap& target, CoverageMask& mask, const Sources& sources) {
    if (isEmpty(mask.box()))
        return;
    mask.flush();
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
