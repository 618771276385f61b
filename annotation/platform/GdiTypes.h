// Drawing modes and styles of the device contexts, with helpers on the shared plain types.
#pragma once

#include "skrivo32/skrivo32_host.h"

#include <cstdint>

namespace skrivo {

// Pen styles; the values are the ones the annotation records store.
enum class PenStyle : int32_t { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Null = 5 };

// Hatch styles; the values are the ones the annotation records store.
enum class HatchStyle : int32_t {
    Horizontal = 0,
    Vertical = 1,
    ForwardDiagonal = 2,  // top-left to bottom-right
    BackwardDiagonal = 3, // bottom-left to top-right
    Cross = 4,
    DiagonalCross = 5
};

enum class BackgroundMode : int32_t { Transparent = 1, Opaque = 2 };

// How a pen or brush colour P combines with the pixel D already there (bitwise on the 24 colour bits).
enum class RasterOp : int32_t {
    Black = 1,        // 0
    NotMergePen = 2,  // ~(D | P)
    MaskNotPen = 3,   // D & ~P
    NotCopyPen = 4,   // ~P
    MaskPenNot = 5,   // P & ~D
    Not = 6,          // ~D: invert, the rubber-band mode
    XorPen = 7,       // D ^ P
    NotMaskPen = 8,   // ~(D & P)
    MaskPen = 9,      // D & P: the mask mode of highlights and pattern shadows
    NotXorPen = 10,   // ~(D ^ P)
    Nop = 11,         // D
    MergeNotPen = 12, // D | ~P
    CopyPen = 13,     // P
    MergePenNot = 14, // P | ~D
    MergePen = 15,    // D | P
    White = 16        // all ones
};

// Block transfers: how a source pixel S combines with the destination D.
enum class BlitOp : int32_t {
    SrcCopy,    // S
    SrcAnd,     // D & S
    SrcInvert,  // D ^ S: the exclusive-or used for icon rubber bands
    SrcPaint,   // D | S
    NotSrcCopy, // ~S
    DstInvert   // ~D (the source is not read)
};

// DrawText formatting flags.
enum DrawTextFlags : uint32_t {
    DT_Left = 0x0000,
    DT_Top = 0x0000,
    DT_Center = 0x0001,
    DT_Right = 0x0002,
    DT_VCenter = 0x0004, // only with DT_SingleLine
    DT_Bottom = 0x0008,  // only with DT_SingleLine
    DT_WordBreak = 0x0010,
    DT_SingleLine = 0x0020,
    DT_NoClip = 0x0100,
    DT_CalcRect = 0x0400 // measure only: the rectangle's bottom (and right) are set, nothing is drawn
};

// The four bytes of a COLORREF.
constexpr COLORREF rgb(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t redOf(COLORREF c) {
    return static_cast<uint8_t>(c);
}
constexpr uint8_t greenOf(COLORREF c) {
    return static_cast<uint8_t>(c >> 8);
}
constexpr uint8_t blueOf(COLORREF c) {
    return static_cast<uint8_t>(c >> 16);
}

// A COLORREF as the low 24 bits of a 32-bit pixel read little-endian (bytes blue, green, red).
constexpr uint32_t pixelOf(COLORREF c) {
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr COLORREF colorOfPixel(uint32_t p) {
    return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

constexpr RECT makeRect(int32_t l, int32_t t, int32_t r, int32_t b) {
    return RECT{l, t, r, b};
}
constexpr bool isEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
RECT intersect(const RECT& a, const RECT& b);
bool contains(const RECT& r, int32_t x, int32_t y);

} // namespace skrivo
