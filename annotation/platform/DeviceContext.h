// A device context: GDI's drawing state (pen, brush, font, modes, colours, clip) over a 32-bit or 1-bit
// bitmap, with the drawing operations the annotation kinds use.
//
// Coordinates are device pixels; rectangles exclude their right and bottom edges. Shapes and glyphs are
// rasterised without antialiasing into a coverage mask over their bounding box, then every covered pixel is
// combined once with its pen, brush or text colour by the raster operation (so an invert-mode outline drawn
// twice restores every pixel). Hatches and patterns repeat every 8 pixels from the device origin.
//
// Drawing calls return false when they are refused (no bitmap selected, too few points, sizes that are not
// positive); true otherwise, also when clipping leaves nothing to draw. Nothing is ever written outside the
// bitmap or outside the clip rectangle.
#pragma once

#include "platform/Bitmap.h"
#include "platform/Brush.h"
#include "platform/Compositor.h"
#include "platform/CoverageMask.h"
#include "platform/Font.h"
#include "platform/GdiTypes.h"
#include "platform/HandleTags.h"
#include "platform/Pen.h"
#include "platform/VectorPainter.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace skrivo {

class Palette;

class DeviceContext : public SkDeviceContext {
public:
    // A memory context with no bitmap: it draws nothing until a bitmap is selected.
    static std::unique_ptr<DeviceContext> createMemory();
    // A context over a caller-owned 32-bit buffer (see Bitmap::wrap); null on bad arguments.
    static std::unique_ptr<DeviceContext> overPixels(void* pixels, int32_t width, int32_t height,
                                                     int32_t stride);
    // A context that draws as vectors on a Cairo context (see VectorPainter) over a device area of the given
    // size; the Cairo context must outlive it. Reading pixels gives 0.
    static std::unique_ptr<DeviceContext> overVector(cairo_t* cr, int32_t width, int32_t height);
    // The context behind a handle; for a null handle an inert context that draws nothing.
    static DeviceContext& from(HDC handle);
    HDC handle() { return this; }

    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // ---- target ----
    // Selects a bitmap (taking it from any other context first); returns the previously selected one, null
    // when there was none or it was the context's own buffer. Null deselects.
    Bitmap* selectBitmap(Bitmap* bitmap);
    Bitmap* target() const { return target_; }
    int32_t width() const;
    int32_t height() const;
    // 32 or 1 (32 for a vector context); 0 without a bitmap.
    int32_t bitsPerPixel() const;

    // ---- state (each setter returns the previous value) ----
    Pen selectPen(const Pen& pen);
    const Pen& pen() const { return s_.pen; }
    Brush selectBrush(const Brush& brush);
    const Brush& brush() const { return s_.brush; }
    Font selectFont(const Font& font);
    const Font& font() const { return s_.font; }
    RasterOp setRop2(RasterOp op);
    RasterOp rop2() const { return s_.rop; }
    BackgroundMode setBkMode(BackgroundMode mode);
    BackgroundMode bkMode() const { return s_.bkMode; }
    COLORREF setBkColor(COLORREF c);
    COLORREF bkColor() const { return s_.bkColor; }
    COLORREF setTextColor(COLORREF c);
    COLORREF textColor() const { return s_.textColor; }
    Palette* selectPalette(Palette* palette);
    // Number of palette entries "realised"; no pixel changes (drawing is in 32-bit colour).
    int32_t realizePalette();

    // The clip rectangle in device coordinates; drawing never leaves it or the bitmap.
    void setClipRect(const RECT& r);
    void intersectClipRect(const RECT& r);
    void clearClip();
    // The area drawing may reach: the clip rectangle within the bitmap.
    RECT clipBox() const;

    // Pushes the state; returns the new depth (1 for the first save).
    int32_t saveState();
    // Restores the state saved at the given depth and drops it and everything saved after it; a negative
    // level counts back from the latest save (-1 the latest). False when there is no such save.
    bool restoreState(int32_t level = -1);

    // ---- lines and shapes (pen for outlines, brush for interiors) ----
    POINT moveTo(int32_t x, int32_t y);
    POINT currentPosition() const { return s_.position; }
    // A line from the current position to (x, y), without its last pixel; (x, y) becomes the position.
    bool lineTo(int32_t x, int32_t y);
    // Lines through the points, each without its last pixel (as a run of lineTo calls). Needs 2 points.
    bool polyline(const POINT* points, int32_t count);
    // Outline on the pixels left..right-1, top..bottom-1 for a one-pixel pen (wider pens are centred on that
    // frame); the interior takes the brush. With the null pen the area is left..right-2, top..bottom-2.
    bool rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // The ellipse inscribed in the same frame as rectangle().
    bool ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // A rectangle whose corners are quarters of a cornerWidth x cornerHeight ellipse.
    bool roundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
                   int32_t cornerHeight);
    // A closed polygon filled with alternate (even-odd) filling. Needs 2 points (2 draw only the outline).
    bool polygon(const POINT* points, int32_t count);

    // ---- areas ----
    // Fills left..right-1, top..bottom-1 with the brush in copy mode (the raster operation is not used).
    bool fillRect(const RECT& r, const Brush& brush);
    // Combines the current brush with the area by the given raster operation (e.g. Not, XorPen, MaskPen).
    bool patBlt(const RECT& r, RasterOp op);
    bool invertRect(const RECT& r) { return patBlt(r, RasterOp::Not); }

    // Copies the source rectangle onto the destination rectangle, scaling by nearest pixel. A 1-bit source
    // on a 32-bit target gives this context's text colour for 0 bits and background colour for 1 bits; a
    // 32-bit source on a 1-bit target gives white where the source pixel equals the source context's
    // background colour, else black. Sizes that are not positive draw nothing (false).
    bool stretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DeviceContext& source, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh, BlitOp op);
    bool bitBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DeviceContext& source, int32_t sx,
                int32_t sy, BlitOp op) {
        return stretchBlt(x, y, w, h, source, sx, sy, w, h, op);
    }

    // ---- text (ANSI; always in copy mode; opaque mode paints the text cells with the background colour)
    // ---- Texts longer than this are cut.
    static constexpr size_t maxTextLength = 32767;
    // The text's cell has its top-left corner at (x, y); escapement turns it about that corner.
    bool textOut(int32_t x, int32_t y, std::string_view text);
    // Width (sum of advances) and height (cell height) of a one-line text in the selected font.
    SIZE textExtent(std::string_view text) const;
    // Draws in the rectangle by the DrawTextFlags; returns the height of the text drawn (0 when refused).
    // With DT_CalcRect nothing is drawn and r.right and r.bottom are set to the text's extent.
    int32_t drawText(std::string_view text, RECT& r, uint32_t flags);

    // ---- pixels ----
    COLORREF getPixel(int32_t x, int32_t y) const;
    bool setPixel(int32_t x, int32_t y, COLORREF c);

    // Called by a bitmap that is destroyed while selected here.
    void bitmapDestroyed(Bitmap* b);

private:
    struct State {
        Pen pen;
        Brush brush;
        Font font;
        RasterOp rop = RasterOp::CopyPen;
        BackgroundMode bkMode = BackgroundMode::Opaque;
        COLORREF bkColor = 0xFFFFFF;
        COLORREF textColor = 0;
        std::optional<RECT> clip;
        POINT position{0, 0};
        Palette* palette = nullptr;
    };
    struct StyleRun;

    DeviceContext() : mask_(CoverageMask::forThisThread()) {}
    // The mask box for device bounds [l, r) x [t, b), clipped; false when nothing is visible.
    // exactBounds: the bounds surely hold everything the shape rasterises (else Cairo is always clipped).
    bool beginMask(int64_t l, int64_t t, int64_t r, int64_t b, bool exactBounds = true);
    void thinLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool last, StyleRun& run);
    void strokeWideSegments(const std::vector<std::pair<int64_t, int64_t>>& points, bool closed);
    void fillPolygonMask(const std::vector<std::pair<int64_t, int64_t>>& points);
    void outlinePoints(const std::vector<std::pair<int64_t, int64_t>>& points, bool closed);
    void strokeCurrentPath(cairo_t* cr);
    Compositor::Sources sources(const Brush* brush, COLORREF ink, RasterOp op) const;
    void composite(const Brush* brush, COLORREF ink, RasterOp op);
    void paintRect(int64_t l, int64_t t, int64_t r, int64_t b, CoverageMask::Cell cell,
                   const Compositor::Sources& src);
    bool drawPolygonPoints(const std::vector<std::pair<int64_t, int64_t>>& points, bool withPen);
    void drawTextLine(int64_t x, int64_t y, std::string_view text);

    Bitmap* target_ = nullptr;
    std::unique_ptr<Bitmap> ownBuffer_;
    // Set for a vector context: every drawing call goes there instead of into a bitmap.
    std::unique_ptr<VectorPainter> vector_;
    State s_;
    std::vector<State> saved_;
    // Shared by every context of the thread: a drawing call fills and consumes it before it returns.
    CoverageMask& mask_;
};

} // namespace skrivo
