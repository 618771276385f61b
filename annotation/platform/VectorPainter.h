// The vector side of a device context: the same drawing calls, with the context's pen, brush, font, modes
// and clip, emitted as Cairo paths, fills, images and real text on a Cairo context (a PDF page, say) instead
// of being rasterised into a bitmap. Coordinates stay device pixels; the caller's Cairo transformation maps
// them to the surface's units.
//
// Only what has a meaning on paper is drawn: the copy mode, and the mask mode (D & P) as a multiply blend,
// which is what it does to a page of any colour with a pen of pure channels. The invert and exclusive-or
// modes of rubber bands and handles draw nothing.
#pragma once

#include "platform/GdiTypes.h"

#include <cairo.h>

#include <map>
#include <memory>
#include <string_view>

namespace skrivo {

class Bitmap;
class Brush;
class DeviceContext;
class Font;

class VectorPainter {
public:
    VectorPainter(cairo_t* cr, int32_t width, int32_t height) : cr_(cr), width_(width), height_(height) {}
    ~VectorPainter();
    VectorPainter(const VectorPainter&) = delete;
    VectorPainter& operator=(const VectorPainter&) = delete;

    // A Cairo image of a whole 32-bit bitmap (the unused byte dropped); the caller owns it.
    static cairo_surface_t* imageOf(const Bitmap& source);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // The lines through the points, each from pixel centre to pixel centre.
    void polyline(const DeviceContext& dc, const POINT* points, int32_t count, bool closed, bool fill);
    // The frame through the centres of the outermost pixels of left..right-1, top..bottom-1 (as the raster
    // rectangle), its corners quarters of an rx x ry ellipse (0: square).
    void roundRect(const DeviceContext& dc, int64_t l, int64_t t, int64_t r, int64_t b, double rx, double ry);
    // The area left..right-1, top..bottom-1 filled with the brush by the raster operation.
    void fillArea(const DeviceContext& dc, const RECT& area, const Brush& brush, RasterOp op);
    // The source bitmap's rectangle stretched onto the destination rectangle, nearest pixel (copy only).
    void picture(const DeviceContext& dc, const RECT& destination, const Bitmap& source, const RECT& from,
                 COLORREF zeroColor, COLORREF oneColor);
    // One line of text with its cell's top-left corner at (x, y), as selectable text.
    void text(const DeviceContext& dc, int64_t x, int64_t y, std::string_view ansi);

private:
    // Saves the Cairo state, clips to the context's clip box and sets the operator; false (nothing saved)
    // for the raster operations that have no meaning here.
    bool begin(const DeviceContext& dc, RasterOp op);
    void end() { cairo_restore(cr_); }
    // Fills the current path (kept) with the brush; hatches over the background colour when it is opaque.
    void fillPath(const DeviceContext& dc, const Brush& brush);
    void strokePath(const DeviceContext& dc, cairo_line_join_t join);

    // The Cairo image of a whole 32-bit bitmap, made once: a picture shown by several objects (or images of
    // one file) is then one image of the document, not one per object. The bitmaps outlive the painter (it
    // lives for one page, they for their objects).
    cairo_surface_t* wholeImage(const Bitmap& source);

    cairo_t* cr_;
    int32_t width_;
    int32_t height_;
    std::map<const Bitmap*, cairo_surface_t*> images_;
};

} // namespace skrivo
