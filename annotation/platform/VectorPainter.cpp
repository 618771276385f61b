// The vector side of a device context: Cairo paths, fills, images and text for the drawing calls.
#include "platform/VectorPainter.h"

#include "platform/AnsiText.h"
#include "platform/Bitmap.h"
#include "platform/Brush.h"
#include "platform/DeviceContext.h"
#include "platform/Font.h"
#include "platform/Pen.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace skrivo {

namespace {

// COLORREF channels run from 0 to 255; Cairo takes them from 0 to 1.
void setColor(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, redOf(c) / 255.0, greenOf(c) / 255.0, blueOf(c) / 255.0);
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// An 8 x 8 tile of the brush's hatch or pattern, transparent where the brush leaves the ground alone.
Surface brushTile(const Brush& brush, COLORREF textColor, COLORREF bkColor) {
    // The tile is written through its data pointer, with the flush before and mark_dirty after
    // that Cairo asks of direct pixel access. A hatch's off bits stay 0, fully transparent, so the
    // ground shows through; pattern cells are always opaque.
    Surface tile(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8));
    cairo_surface_flush(tile.get());
    uint8_t* data = cairo_image_surface_get_data(tile.get());
    const int stride = cairo_image_surface_get_stride(tile.get());
    for (int y = 0; y < 8; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < 8; ++x) {
            if (brush.kind() == Brush::Kind::Hatched) {
                row[x] = Brush::hatchBit(brush.hatch(), x, y) ? 0xFF000000u | pixelOf(brush.color()) : 0;
            } else {
                const Brush::Pattern& p = *brush.patternCells();
                COLORREF c = p.colors[size_t(y * 8 + x)];
                // A monochrome pattern maps cell colour 0 to the text colour and any other colour
                // to the background colour.
                if (p.monochrome)
                    c = c == 0 ? textColor : bkColor;
                row[x] = 0xFF000000u | pixelOf(c);
            }
        }
    }
    cairo_surface_mark_dirty(tile.get());
    return tile;
}

} // namespace

VectorPainter::~VectorPainter() {
    for (const auto& [bitmap, image] : images_)
        cairo_surface_destroy(image);
}

cairo_surface_t* VectorPainter::imageOf(const Bitmap& source) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, source.width(), source.height());
    cairo_surface_flush(image);
    uint8_t* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // RGB24 ignores the top byte, which is masked off; the data check skips the copy when Cairo
    // could not make the surface and so has no pixel buffer.
    for (int32_t y = 0; data && y < source.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        const uint32_t* src = source.row32(y);
        for (int32_t x = 0; x < source.width(); ++x)
            row[x] = src[x] & 0xFFFFFFu;
    }
    cairo_surface_mark_dirty(image);
    return image;
}

cairo_surface_t* VectorPainter::wholeImage(const Bitmap& source) {
    // Images are keyed by the bitmap's address and made on first use, so each holds the pixels its
    // bitmap had then, for as long as the painter lives.
    if (const auto found = images_.find(&source); found != images_.end())
        return found->second;
    return images_.emplace(&source, imageOf(source)).first->second;
}

bool VectorPainter::begin(const DeviceContext& dc, RasterOp op) {
    cairo_operator_t cop;
    // Only CopyPen and MaskPen have a Cairo operator; for any other raster op, and for an empty
    // clip box, begin answers false and the callers here draw nothing.
    switch (op) {
    case RasterOp::CopyPen:
        cop = CAIRO_OPERATOR_OVER;
        break;
    case RasterOp::MaskPen:
        cop = CAIRO_OPERATOR_MULTIPLY;
        break;
    default:
        return false;
    }
    const RECT clip = dc.clipBox();
    if (isEmpty(clip))
        return false;
    // After a true begin, every caller here closes this saved state with end(); the clip limits
    // all drawing to the context's clip box.
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, clip.left, clip.top, double(clip.right) - clip.left, double(clip.bottom) - clip.top);
    cairo_clip(cr_);
    cairo_set_operator(cr_, cop);
    return true;
}

// Each fill uses the _preserve call, so the same path is still there for the stroke that follows.
void VectorPainter::fillPath(const DeviceContext& dc, const Brush& brush) {
    switch (brush.kind()) {
    case Brush::Kind::Hollow:
        return;
    case Brush::Kind::Solid:
        setColor(cr_, brush.color());
        cairo_fill_preserve(cr_);
        return;
    case Brush::Kind::Hatched:
        // An opaque background first puts the background colour under the hatch's transparent
        // bits.
        if (dc.bkMode() == BackgroundMode::Opaque) {
            setColor(cr_, dc.bkColor());
            cairo_fill_preserve(cr_);
        }
        break;
    case Brush::Kind::Pattern:
        break;
    }
    // Hatches and patterns repeat every 8 pixels from the device origin, as on the screen.
    Surface tile = brushTile(brush, dc.textColor(), dc.bkColor());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile.get());
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr_, pattern);
    cairo_fill_preserve(cr_);
    cairo_pattern_destroy(pattern);
}

void VectorPainter::strokePath(const DeviceContext& dc, cairo_line_join_t join) {
    const Pen& pen = dc.pen();
    if (pen.isNull())
        return;
    const int32_t w = pen.effectiveWidth();
    cairo_set_line_width(cr_, w);
    cairo_set_line_cap(cr_, w > 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, join);
    const PenDashes d = dashesOf(pen.effectiveStyle());
    // Dash runs arrive only for one-pixel styled pens, since effectiveStyle turns wider ones
    // solid. With an opaque background the whole path is first stroked solid in the background
    // colour, so the gaps show it; Dot, for example, is 3 pixels on and 3 off.
    if (d.count > 0) {
        if (dc.bkMode() == BackgroundMode::Opaque) {
            setColor(cr_, dc.bkColor());
            cairo_stroke_preserve(cr_);
        }
        double runs[6];
        for (int i = 0; i < d.count; ++i)
            runs[i] = d.runs[i];
        cairo_set_dash(cr_, runs, d.count, 0);
    }
    setColor(cr_, pen.color);
    cairo_stroke_preserve(cr_);
    // The dash is cleared so that later strokes on this context start solid.
    cairo_set_dash(cr_, nullptr, 0, 0);
}

void VectorPainter::polyline(const DeviceContext& dc, const POINT* points, int32_t count, bool closed,
                             bool fill) {
    if (!begin(dc, dc.rop2()))
        return;
    // Half a pixel moves each point to the centre of its pixel, so a one-pixel line covers whole
    // pixels; the first line_to on the new path acts as a move_to.
    for (int32_t i = 0; i < count; ++i)
        cairo_line_to(cr_, points[i].x + 0.5, points[i].y + 0.5);
    if (closed)
        cairo_close_path(cr_);
    // Fewer than three points enclose no area, so they are only stroked; the even-odd rule leaves
    // the overlap of a self-crossing outline empty.
    if (fill && count >= 3) {
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        fillPath(dc, dc.brush());
    }
    strokePath(dc, CAIRO_LINE_JOIN_ROUND);
    end();
}

void VectorPainter::roundRect(const DeviceContext& dc, int64_t l, int64_t t, int64_t r, int64_t b, double rx,
                              double ry) {
    if (!begin(dc, dc.rop2()))
        return;
    const bool pen = !dc.pen().isNull();
    // Without a pen the interior covers the pixels a one-pixel frame would leave inside.
    const double x0 = pen ? l + 0.5 : double(l), y0 = pen ? t + 0.5 : double(t);
    // Example with l 0 and r 10: with a pen the path runs from 0.5 to 9.5, through the centres of
    // the frame's pixels; without one it runs from 0 to 9.
    const double x1 = pen ? r - 0.5 : double(r - 1), y1 = pen ? b - 0.5 : double(b - 1);
    // Radii under half a pixel give a plain rectangle, which is then stroked with mitred corners.
    if (rx < 0.5 || ry < 0.5) {
        cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
    } else {
        // Each corner is a unit arc scaled to an ellipse of radii ax and ay. The restore brings
        // back the transform but keeps the arc in the path, and each arc starts with a line from
        // the previous one, so the four run clockwise from the top-right.
        auto corner = [this](double cx, double cy, double ax, double ay, double a0, double a1) {
            cairo_save(cr_);
            cairo_translate(cr_, cx, cy);
            cairo_scale(cr_, ax, ay);
            cairo_arc(cr_, 0, 0, 1, a0, a1);
            cairo_restore(cr_);
        };
        corner(x1 - rx, y0 + ry, rx, ry, -M_PI / 2, 0);
        corner(x1 - rx, y1 - ry, rx, ry, 0, M_PI / 2);
        corner(x0 + rx, y1 - ry, rx, ry, M_PI / 2, M_PI);
        corner(x0 + rx, y0 + ry, rx, ry, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr_);
    }
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    fillPath(dc, dc.brush());
    strokePath(dc, rx < 0.5 || ry < 0.5 ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_ROUND);
    end();
}

// Unlike the shapes above, the area is only filled, with the caller's brush and raster op, and
// never stroked.
void VectorPainter::fillArea(const DeviceContext& dc, const RECT& area, const Brush& brush, RasterOp op) {
    if (isEmpty(area) || !begin(dc, op))
        return;
    cairo_rectangle(cr_, area.left, area.top, double(area.right) - area.left, double(area.bottom) - area.top);
    fillPath(dc, brush);
    end();
}

void VectorPainter::picture(const DeviceContext& dc, const RECT& destination, const Bitmap& source,
                            const RECT& from, COLORREF zeroColor, COLORREF oneColor) {
    const RECT all{0, 0, source.width(), source.height()};
    // part is the source rectangle clipped to the bitmap; when it is not empty, from has a
    // positive width and height, so the scales below never divide by zero.
    const RECT part = intersect(from, all);
    if (isEmpty(part) || isEmpty(destination) || !begin(dc, RasterOp::CopyPen))
        return;
    const int32_t w = part.right - part.left, h = part.bottom - part.top;
    Surface own;
    cairo_surface_t* image = nullptr;
    int32_t originX = part.left, originY = part.top;
    // A 32-bit bitmap uses the cached whole image, with part's corner as its origin. A one-bit
    // bitmap is rendered for part alone in the given zero and one colours, so its origin is 0, 0.
    if (source.bitsPerPixel() == 32) {
        // Colour pictures do not depend on the context's colours: one image per bitmap for the whole page.
        image = wholeImage(source);
    } else {
        own.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
        cairo_surface_flush(own.get());
        uint8_t* data = cairo_image_surface_get_data(own.get());
        const int stride = cairo_image_surface_get_stride(own.get());
        for (int32_t y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
            for (int32_t x = 0; x < w; ++x)
                row[x] = pixelOf(source.bit(part.left + x, part.top + y) ? oneColor : zeroColor);
        }
        cairo_surface_mark_dirty(own.get());
        image = own.get();
        originX = 0;
        originY = 0;
    }
    // The scale maps all of from onto destination, and the translation starts where part starts
    // inside from. Example: from -10 to 30 on a 20-wide bitmap into 80 pixels gives sx 2 and
    // part.left 0, so drawing begins 20 pixels right of destination.left.
    const double sx = (double(destination.right) - destination.left) / (double(from.right) - from.left);
    const double sy = (double(destination.bottom) - destination.top) / (double(from.bottom) - from.top);
    cairo_rectangle(cr_, destination.left, destination.top, double(destination.right) - destination.left,
                    double(destination.bottom) - destination.top);
    cairo_clip(cr_);
    cairo_translate(cr_, destination.left + (part.left - from.left) * sx,
                    destination.top + (part.top - from.top) * sy);
    cairo_scale(cr_, sx, sy);
    cairo_set_source_surface(cr_, image, -originX, -originY);
    // Nearest filtering keeps enlarged pixels as hard squares.
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr_, 0, 0, w, h);
    cairo_fill(cr_);
    end();
}

void VectorPainter::text(const DeviceContext& dc, int64_t x, int64_t y, std::string_view ansi) {
    if (!begin(dc, RasterOp::CopyPen))
        return;
    const Font& f = dc.font();
    int32_t advance = 0;
    // Glyphs are placed with their baseline at the ascent, so y is the top of the text cell;
    // advance is filled in with the run's width, which the background box and the bars use.
    std::vector<cairo_glyph_t> glyphs = f.glyphs(ansi, 0, f.ascent(), &advance);
    const LOGFONT& lf = f.logFont();
    cairo_translate(cr_, double(x), double(y));
    // escapement is in tenths of a degree, so 900 gives pi / 2. The angle is negated because
    // Cairo's y axis points down, which turns a positive escapement counter-clockwise on screen.
    if (const double angle = (lf.escapement % 3600) * M_PI / 1800.0; angle != 0)
        cairo_rotate(cr_, -angle);
    // The opaque box is the run's advance wide and the font's height tall, and it is drawn in the
    // rotated frame.
    if (dc.bkMode() == BackgroundMode::Opaque && advance > 0) {
        cairo_rectangle(cr_, 0, 0, advance, f.height());
        setColor(cr_, dc.bkColor());
        cairo_fill(cr_);
    }
    setColor(cr_, dc.textColor());
    if (!glyphs.empty()) {
        cairo_set_scaled_font(cr_, f.scaledFont());
        // One glyph per byte: each character of the text is the cluster of its glyph, so that the text can
        // be found and copied as it was written.
        if (glyphs.size() == ansi.size()) {
            const std::string utf8 = AnsiText::toUtf8(ansi);
            std::vector<cairo_text_cluster_t> clusters;
            clusters.reserve(ansi.size());
            // Each cluster pairs one glyph with the UTF-8 bytes of its single ANSI byte, which may
            // be more than one byte.
            for (char c : ansi)
                clusters.push_back(cairo_text_cluster_t{
                    static_cast<int>(AnsiText::toUtf8(std::string_view(&c, 1)).size()), 1});
            cairo_show_text_glyphs(cr_, utf8.data(), static_cast<int>(utf8.size()), glyphs.data(),
                                   static_cast<int>(glyphs.size()), clusters.data(),
                                   static_cast<int>(clusters.size()), cairo_text_cluster_flags_t(0));
        } else {
            cairo_show_glyphs(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
        }
    }
    // Both bars go into one path and are filled in the text colour, which is still the source.
    if (lf.underline || lf.strikeOut) {
        if (lf.underline)
            cairo_rectangle(cr_, 0, f.ascent() + f.underlineOffset(), advance, f.barThickness());
        if (lf.strikeOut)
            cairo_rectangle(cr_, 0, f.ascent() + f.strikeOutOffset(), advance, f.barThickness());
        cairo_fill(cr_);
    }
    end();
}

} // namespace skrivo
