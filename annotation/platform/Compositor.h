// Puts a coverage mask onto a bitmap: each covered pixel is combined with its source by a raster operation.
#pragma once

#include "platform/Brush.h"
#include "platform/CoverageMask.h"
#include "platform/GdiTypes.h"

namespace skrivo {

class Bitmap;

class Compositor {
public:
    struct Sources {
        RasterOp rop = RasterOp::CopyPen;
        const Brush* brush = nullptr; // for Fill cells; null or hollow leaves them untouched
        COLORREF ink = 0;             // for Ink cells
        COLORREF ground = 0xFFFFFF;   // for Ground cells and, in opaque mode, hatch gaps
        bool opaque = true;           // hatch gaps are painted only in opaque mode
        COLORREF textColor = 0;       // the 0 bits of a monochrome pattern brush
    };

    // Every pixel under a non-empty cell is written exactly once; pixels outside the mask's box never.
    // 32-bit targets keep each pixel's fourth byte; 1-bit targets take each colour as black or white.
    // The mask is left clear.
    static void apply(Bitmap& target, CoverageMask& mask, const Sources& sources);
    // The same for a whole rectangle of one cell kind, without a mask; 32-bit targets only, and the rectangle
    // must lie inside the bitmap (else nothing happens).
    static void applyRect(Bitmap& target, const RECT& r, CoverageMask::Cell cell, const Sources& sources);

    // The raster operation on the 24 colour bits (the fourth byte of the result is undefined).
    static uint32_t combine(RasterOp op, uint32_t dst, uint32_t pen);
};

} // namespace skrivo
