// A device context: GDI's drawing state over a 32-bit or 1-bit bitmap, with the drawing operations.
#include "platform/DeviceContext.h"

#include "platform/Compositor.h"
#include "platform/Palette.h"
#include "platform/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace skrivo {

namespace {

using Pt = std::pair<int64_t, int64_t>;
// A point in box-relative double coordinates, as handed to Cairo and to the clipping helpers.
struct DPt {
    double x, y;
};

// Cairo keeps coordinates in 24.8 fixed point: shapes whose box-relative coordinates go beyond this are
// clipped (polygons, lines) or flattened first (curves).
constexpr double cairoLimit = 1 << 21;
// Segments used for a curve that has to be flattened.
constexpr int flattenSegments = 4096;

int64_t sign(int64_t v) {
    return (v > 0) - (v < 0);
}

// Liang-Barsky: clips the segment to the box; false when nothing remains.
bool clipSegment(DPt& a, DPt& b, double l, double t, double r, double bt) {
    // The segment is a + u * (b - a) for u in [t0, t1]; for each of the left, right, top and
    // bottom edges p is the rate of approach and q the distance inside. Example: a (-10, 5), b
    // (10, 5) against the box 0..4 by 0..10 gives t0 0.5 and t1 0.7, so a becomes (0, 5) and b (4,
    // 5).
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - l, r - a.x, a.y - t, bt - a.y};
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to this edge is either wholly outside it (q below zero) or unaffected
        // by it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double u = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, u);
        else
            t1 = std::min(t1, u);
        if (t0 > t1)
            return false;
    }
    // a is overwritten first, so b is computed from this copy.
    const DPt a0 = a;
    a = {a0.x + t0 * dx, a0.y + t0 * dy};
    b = {a0.x + t1 * dx, a0.y + t1 * dy};
    return true;
}

// Sutherland-Hodgman against an axis-aligned box; keeps the even-odd interior inside the box.
std::vector<DPt> clipPolygon(std::vector<DPt> poly, double l, double t, double r, double b) {
    // One Sutherland-Hodgman pass: starting from the last vertex handles the closing edge, and a
    // crossing point is emitted before the inside vertex that follows it.
    auto clipEdge = [](const std::vector<DPt>& in, auto inside, auto cross) {
        std::vector<DPt> out;
        if (in.empty())
            return out;
        DPt prev = in.back();
        bool prevIn = inside(prev);
        for (const DPt& cur : in) {
            const bool curIn = inside(cur);
            if (curIn != prevIn)
                out.push_back(cross(prev, cur));
            if (curIn)
                out.push_back(cur);
            prev = cur;
            prevIn = curIn;
        }
        return out;
    };
    // Called only for an edge whose ends lie on different sides of x, so the division never sees
    // equal x values; atY likewise.
    auto atX = [](double x) {
        return [x](DPt a, DPt c) { return DPt{x, a.y + (c.y - a.y) * (x - a.x) / (c.x - a.x)}; };
    };
    auto atY = [](double y) {
        return [y](DPt a, DPt c) { return DPt{a.x + (c.x - a.x) * (y - a.y) / (c.y - a.y), y}; };
    };
    // Four passes, one per side; callers pass a box a little larger than the mask, so the new
    // edges lie outside every visible cell.
    poly = clipEdge(
        poly, [l](DPt p) { return p.x >= l; }, atX(l));
    poly = clipEdge(
        poly, [r](DPt p) { return p.x <= r; }, atX(r));
    poly = clipEdge(
        poly, [t](DPt p) { return p.y >= t; }, atY(t));
    poly = clipEdge(
        poly, [b](DPt p) { return p.y <= b; }, atY(b));
    return poly;
}

// Swaps corners given in reverse, so a rectangle from (10, 10) to (0, 0) draws like one from (0,
// 0) to (10, 10).
std::vector<Pt> normalizedBox(int64_t l, int64_t t, int64_t r, int64_t b) {
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    return {{l, t}, {r, b}};
}

} // namespace

// The position within a pen style's pattern, carried from segment to segment of one outline.
struct DeviceContext::StyleRun {
    PenDashes dashes;
    int64_t phase = 0;
    bool opaque = false;
    // Runs alternate on and off, starting with on. Example: runs {3, 2} with period 5: position 7
    // leaves 2, inside the first run, so on; position 9 leaves 4, which passes the first run and
    // falls 1 into the second, so off.
    bool on(int64_t p) const {
        if (dashes.count == 0)
            return true;
        int64_t m = p % dashes.period;
        for (int i = 0; i < dashes.count; ++i) {
            if (m < dashes.runs[i])
                return i % 2 == 0;
            m -= dashes.runs[i];
        }
        return true;
    }
};

// ---- construction and target ------------------------------------------------------------------------------

std::unique_ptr<DeviceContext> DeviceContext::createMemory() {
    // A context with no bitmap: drawing calls return false until selectBitmap() gives it one.
    return std::unique_ptr<DeviceContext>(new DeviceContext());
}

// The wrapped pixels are owned by ownBuffer_, and selectedInto_ links the bitmap back so that the
// destructor can unlink it; a failed wrap returns null.
std::unique_ptr<DeviceContext> DeviceContext::overPixels(void* pixels, int32_t width, int32_t height,
                                                         int32_t stride) {
    auto buffer = Bitmap::wrap(pixels, width, height, stride);
    if (!buffer)
        return nullptr;
    std::unique_ptr<DeviceContext> dc(new DeviceContext());
    dc->ownBuffer_ = std::move(buffer);
    dc->target_ = dc->ownBuffer_.get();
    dc->target_->selectedInto_ = dc.get();
    return dc;
}

// Drawing is routed to the VectorPainter; target_ stays null, so pixel reads return 0.
std::unique_ptr<DeviceContext> DeviceContext::overVector(cairo_t* cr, int32_t width, int32_t height) {
    if (!cr || width <= 0 || height <= 0)
        return nullptr;
    std::unique_ptr<DeviceContext> dc(new DeviceContext());
    dc->vector_ = std::make_unique<VectorPainter>(cr, width, height);
    return dc;
}

int32_t DeviceContext::width() const {
    return target_ ? target_->width() : vector_ ? vector_->width() : 0;
}

int32_t DeviceContext::height() const {
    return target_ ? target_->height() : vector_ ? vector_->height() : 0;
}

// A vector context reports 32 bits per pixel.
int32_t DeviceContext::bitsPerPixel() const {
    return target_ ? target_->bitsPerPixel() : vector_ ? 32 : 0;
}

// A null handle gets a thread-local context without a target, whose state is reset on every call
// so that calls through null handles never see one another's selections.
DeviceContext& DeviceContext::from(HDC handle) {
    if (handle)
        return *static_cast<DeviceContext*>(handle);
    thread_local std::unique_ptr<DeviceContext> inert(new DeviceContext());
    inert->s_ = State{};
    inert->saved_.clear();
    return *inert;
}

DeviceContext::~DeviceContext() {
    if (target_)
        target_->selectedInto_ = nullptr;
}

// The previous bitmap is returned as null when it was the context's own buffer, so that buffer
// never leaves the context. A bitmap held by another context is taken from it, leaving that
// context without a target: a bitmap is selected into one context at a time.
Bitmap* DeviceContext::selectBitmap(Bitmap* bitmap) {
    Bitmap* previous = target_ == ownBuffer_.get() ? nullptr : target_;
    if (target_)
        target_->selectedInto_ = nullptr;
    target_ = nullptr;
    if (bitmap) {
        if (bitmap->selectedInto_ && bitmap->selectedInto_ != this)
            bitmap->selectedInto_->target_ = nullptr;
        bitmap->selectedInto_ = this;
        target_ = bitmap;
    }
    return previous;
}

// Drops the target pointer when it refers to b, so no later drawing reaches that bitmap.
void DeviceContext::bitmapDestroyed(Bitmap* b) {
    if (target_ == b)
        target_ = nullptr;
}

// ---- state
// ----------------------------------------------------------------------------------------------------

Pen DeviceContext::selectPen(const Pen& pen) {
    return std::exchange(s_.pen, pen);
}
Brush DeviceContext::selectBrush(const Brush& brush) {
    return std::exchange(s_.brush, brush);
}
Font DeviceContext::selectFont(const Font& font) {
    return std::exchange(s_.font, font);
}
// Values outside 1..16 are stored as CopyPen; the previous operation is returned.
RasterOp DeviceContext::setRop2(RasterOp op) {
    const auto v = static_cast<int32_t>(op);
    return std::exchange(s_.rop, v >= 1 && v <= 16 ? op : RasterOp::CopyPen);
}
// Any mode other than Opaque is stored as Transparent.
BackgroundMode DeviceContext::setBkMode(BackgroundMode mode) {
    return std::exchange(s_.bkMode, mode == BackgroundMode::Opaque ? mode : BackgroundMode::Transparent);
}
// The fourth byte is masked off, so colours compare and composite as 24 bits.
COLORREF DeviceContext::setBkColor(COLORREF c) {
    return std::exchange(s_.bkColor, c & 0xFFFFFF);
}
COLORREF DeviceContext::setTextColor(COLORREF c) {
    return std::exchange(s_.textColor, c & 0xFFFFFF);
}
Palette* DeviceContext::selectPalette(Palette* palette) {
    return std::exchange(s_.palette, palette);
}
int32_t DeviceContext::realizePalette() {
    return s_.palette ? static_cast<int32_t>(s_.palette->colors().size()) : 0;
}

void DeviceContext::setClipRect(const RECT& r) {
    s_.clip = r;
}
void DeviceContext::intersectClipRect(const RECT& r) {
    // Without a clip, r itself becomes the clip.
    s_.clip = s_.clip ? intersect(*s_.clip, r) : r;
}
void DeviceContext::clearClip() {
    s_.clip.reset();
}

// The clip intersected with the bitmap's bounds. Example: clip {-5, -5, 50, 50} on a 40 by 30
// bitmap gives {0, 0, 40, 30}; with no target the width is 0 and the result empty.
RECT DeviceContext::clipBox() const {
    const RECT all{0, 0, width(), height()};
    if (isEmpty(all))
        return RECT{0, 0, 0, 0};
    return s_.clip ? intersect(*s_.clip, all) : all;
}

// Returns the new depth, counting from 1.
int32_t DeviceContext::saveState() {
    saved_.push_back(s_);
    return static_cast<int32_t>(saved_.size());
}

// A positive level is absolute, a negative one counts back from the top: with three states saved,
// -1 means 3, restores saved_[2] and pops it. Restoring a level drops it and every level above it;
// 0 and out-of-range levels fail.
bool DeviceContext::restoreState(int32_t level) {
    const auto depth = static_cast<int64_t>(saved_.size());
    const int64_t at = level < 0 ? depth + level + 1 : level;
    if (at < 1 || at > depth)
        return false;
    s_ = saved_[static_cast<size_t>(at - 1)];
    saved_.resize(static_cast<size_t>(at - 1));
    return true;
}

// ---- mask helpers -----------------------------------------------------------------------------------------

bool DeviceContext::beginMask(int64_t l, int64_t t, int64_t r, int64_t b, bool exactBounds) {
    // Right and bottom are exclusive. False when there is no target or nothing of the box lies in
    // the clip; callers then return success without drawing.
    if (!target_)
        return false;
    const RECT clip = clipBox();
    const int64_t cl = std::max<int64_t>(l, clip.left), ct = std::max<int64_t>(t, clip.top);
    const int64_t cr = std::min<int64_t>(r, clip.right), cb = std::min<int64_t>(b, clip.bottom);
    if (cl >= cr || ct >= cb)
        return false;
    // Cairo needs a clip only when the box was cut, or when the caller's bounds are not certain to hold the
    // shape; otherwise setting one up would cost more than many small shapes take to draw.
    const bool cut = cl != l || ct != t || cr != r || cb != b;
    mask_.reset(RECT{static_cast<int32_t>(cl), static_cast<int32_t>(ct), static_cast<int32_t>(cr),
                     static_cast<int32_t>(cb)},
                cut || !exactBounds);
    return true;
}

Compositor::Sources DeviceContext::sources(const Brush* brush, COLORREF ink, RasterOp op) const {
    Compositor::Sources src;
    src.rop = op;
    src.brush = brush;
    src.ink = ink;
    src.ground = s_.bkColor;
    src.opaque = s_.bkMode == BackgroundMode::Opaque;
    src.textColor = s_.textColor;
    return src;
}

// Needs a preceding beginMask() or mask reset; the compositor leaves the mask clear for the next
// drawing.
void DeviceContext::composite(const Brush* brush, COLORREF ink, RasterOp op) {
    Compositor::apply(*target_, mask_, sources(brush, ink, op));
}

// Rectangles of one cell kind straight onto the bitmap, clipped; 1-bit targets go through the mask.
void DeviceContext::paintRect(int64_t l, int64_t t, int64_t r, int64_t b, CoverageMask::Cell cell,
                              const Compositor::Sources& src) {
    // Right and bottom are exclusive.
    if (l >= r || t >= b)
        return;
    const RECT clip = clipBox();
    const RECT c{static_cast<int32_t>(std::max<int64_t>(l, clip.left)),
                 static_cast<int32_t>(std::max<int64_t>(t, clip.top)),
                 static_cast<int32_t>(std::min<int64_t>(r, clip.right)),
                 static_cast<int32_t>(std::min<int64_t>(b, clip.bottom))};
    // The overlap test runs on the 64-bit bounds; c is used only when it passes.
    if (l >= clip.right || t >= clip.bottom || r <= clip.left || b <= clip.top || isEmpty(c))
        return;
    if (target_->bitsPerPixel() == 32) {
        Compositor::applyRect(*target_, c, cell, src);
        return;
    }
    // 1-bit targets go through the mask so that the compositor applies its black-and-white
    // conversion.
    mask_.reset(c);
    mask_.fillRect(c.left, c.top, c.right, c.bottom, cell);
    Compositor::apply(*target_, mask_, src);
}

// One-pixel lines: the minor coordinate of step i is rounded half up from i * minor / major, so that any part
// of a line is computed without walking the rest (lines far outside the target cost nothing).
void DeviceContext::thinLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool last, StyleRun& run) {
    // n is the length along the major axis; the end point is drawn only when last is set. Step i
    // rounds i * amin / n half up as (2 * i * amin + n) / (2 * n). Example: (0, 0) to (5, 2) gives
    // n 5, amin 2 and pixels (0, 0), (1, 0), (2, 1), (3, 1), (4, 2), with (5, 2) left out.
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int64_t n = std::max(adx, ady);
    const int64_t count = last ? n + 1 : n;
    if (count <= 0)
        return;
    const bool xMajor = adx >= ady;
    const int64_t major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
    const int64_t smaj = sign(xMajor ? dx : dy), smin = sign(xMajor ? dy : dx);
    const int64_t amin = xMajor ? ady : adx;
    const RECT& box = mask_.box();
    // Limits i to the steps whose major coordinate lies in the box, so only visible steps are
    // walked; set() drops those whose minor coordinate falls outside. A zero-length line lies in
    // the box only when its point does.
    const int64_t lo = xMajor ? box.left : box.top, hi = (xMajor ? box.right : box.bottom) - 1;
    int64_t iLo = 0, iHi = count - 1;
    if (smaj > 0) {
        iLo = std::max(iLo, lo - major0);
        iHi = std::min(iHi, hi - major0);
    } else if (smaj < 0) {
        iLo = std::max(iLo, major0 - hi);
        iHi = std::min(iHi, major0 - lo);
    } else if (major0 < lo || major0 > hi) {
        iHi = -1;
    }
    // i and amin are at most n, so 2 * i * amin + n is below 2n squared plus n, under 2 to the 63
    // while n is below 2 to the 30; longer lines use 128-bit arithmetic.
    const bool small = n < (int64_t{1} << 30); // then 2 * i * amin + n fits in 64 bits
    for (int64_t i = iLo; i <= iHi; ++i) {
        int64_t step = 0;
        if (n > 0 && small)
            step = (2 * i * amin + n) / (2 * n);
        else if (n > 0)
            step = static_cast<int64_t>((static_cast<__int128>(2) * i * amin + n) /
                                        (static_cast<__int128>(2) * n));
        const int64_t major = major0 + smaj * i, minor = minor0 + smin * step;
        // The dash position continues from earlier segments; off pixels become Ground in opaque
        // mode and are skipped otherwise.
        const bool on = run.on(run.phase + i);
        if (!on && !run.opaque)
            continue;
        const auto cell = on ? CoverageMask::Ink : CoverageMask::Ground;
        if (xMajor)
            mask_.set(major, minor, cell);
        else
            mask_.set(minor, major, cell);
    }
    // The phase advances by n, not count, so the shared vertex of the next segment continues the
    // pattern rather than repeating a position.
    run.phase += n;
}

// Wide pens get round caps, one-pixel pens butt caps.
void DeviceContext::strokeCurrentPath(cairo_t* cr) {
    const Pen& pen = s_.pen;
    const int32_t w = pen.effectiveWidth();
    const PenStyle style = pen.effectiveStyle();
    cairo_set_line_width(cr, w);
    cairo_set_line_cap(cr, w > 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    const PenDashes d = dashesOf(style);
    if (d.count > 0) {
        // In opaque mode the whole path is first stroked as Ground and kept; the SOURCE operator
        // then lets the dashes replace those cells with Ink.
        if (s_.bkMode == BackgroundMode::Opaque) {
            CoverageMask::setCell(cr, CoverageMask::Ground);
            cairo_stroke_preserve(cr);
        }
        double runs[6];
        for (int i = 0; i < d.count; ++i)
            runs[i] = d.runs[i];
        cairo_set_dash(cr, runs, d.count, 0);
    }
    CoverageMask::setCell(cr, CoverageMask::Ink);
    cairo_stroke(cr);
    // Dashes are cleared so that the next stroke on this context starts solid.
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Box-relative pixel-centre coordinates of device points.
static DPt rel(const Pt& p, const RECT& box) {
    // Adding 0.5 puts device pixel (x, y) at its centre, where Cairo's non-antialiased fill
    // decides coverage.
    return DPt{static_cast<double>(p.first - box.left) + 0.5, static_cast<double>(p.second - box.top) + 0.5};
}

// Each segment is clipped to the box widened by the pen width plus 4, so the cut ends and their
// caps lie outside the visible cells and coordinates stay within Cairo's range. Each segment is
// its own subpath; round caps cover the corners. The last point joins the first only when closed.
void DeviceContext::strokeWideSegments(const std::vector<Pt>& points, bool closed) {
    const RECT& box = mask_.box();
    const double m = s_.pen.effectiveWidth() + 4.0;
    const double l = -m, t = -m, r = mask_.width() + m, b = mask_.height() + m;
    cairo_t* cr = mask_.cairo();
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_new_path(cr);
    const size_t n = points.size();
    const size_t segs = closed ? n : n - 1;
    bool any = false;
    for (size_t i = 0; i < segs; ++i) {
        DPt a = rel(points[i], box), c = rel(points[(i + 1) % n], box);
        if (!clipSegment(a, c, l, t, r, b))
            continue;
        cairo_move_to(cr, a.x, a.y);
        cairo_line_to(cr, c.x, c.y);
        any = true;
    }
    if (any)
        strokeCurrentPath(cr);
    cairo_new_path(cr);
}

// A null pen or no points draws nothing. Thin pens share one StyleRun over all segments, so dashes
// run on across vertices; no segment draws its end point, which leaves the last point of an open
// polyline undrawn, while a closed outline ends on the first point, already drawn.
void DeviceContext::outlinePoints(const std::vector<Pt>& points, bool closed) {
    if (s_.pen.isNull() || points.empty())
        return;
    if (s_.pen.effectiveWidth() > 1) {
        strokeWideSegments(points, closed);
        return;
    }
    StyleRun run{dashesOf(s_.pen.effectiveStyle()), 0, s_.bkMode == BackgroundMode::Opaque};
    const size_t n = points.size();
    for (size_t i = 0; i + 1 < n; ++i)
        thinLine(points[i].first, points[i].second, points[i + 1].first, points[i + 1].second, false, run);
    if (closed)
        thinLine(points[n - 1].first, points[n - 1].second, points[0].first, points[0].second, false, run);
}

void DeviceContext::fillPolygonMask(const std::vector<Pt>& points) {
    const RECT& box = mask_.box();
    std::vector<DPt> poly;
    poly.reserve(points.size());
    bool inRange = true;
    for (const Pt& p : points) {
        poly.push_back(rel(p, box));
        // Clipping runs only when a vertex exceeds Cairo's range; a two-pixel margin keeps the new
        // edges out of view.
        inRange = inRange && std::abs(poly.back().x) < cairoLimit && std::abs(poly.back().y) < cairoLimit;
    }
    if (!inRange)
        poly = clipPolygon(std::move(poly), -2.0, -2.0, mask_.width() + 2.0, mask_.height() + 2.0);
    // A polygon reduced below three vertices by clipping covers nothing.
    if (poly.size() < 3)
        return;
    cairo_t* cr = mask_.cairo();
    cairo_new_path(cr);
    cairo_move_to(cr, poly[0].x, poly[0].y);
    for (size_t i = 1; i < poly.size(); ++i)
        cairo_line_to(cr, poly[i].x, poly[i].y);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    // Fill cells are written before any outline, whose Ink then replaces them where the two meet.
    CoverageMask::setCell(cr, CoverageMask::Fill);
    cairo_fill(cr);
}

// ---- lines and shapes
// ---------------------------------------------------------------------------------------

POINT DeviceContext::moveTo(int32_t x, int32_t y) {
    return std::exchange(s_.position, POINT{x, y});
}

// The current position moves even when nothing can be drawn.
bool DeviceContext::lineTo(int32_t x, int32_t y) {
    const POINT from = s_.position;
    s_.position = POINT{x, y};
    const POINT pts[2] = {from, POINT{x, y}};
    return polyline(pts, 2);
}

bool DeviceContext::polyline(const POINT* points, int32_t count) {
    if ((!target_ && !vector_) || !points || count < 2)
        return false;
    if (s_.pen.isNull())
        return true;
    if (vector_) {
        vector_->polyline(*this, points, count, false, false);
        return true;
    }
    std::vector<Pt> pts;
    pts.reserve(static_cast<size_t>(count));
    // The bounds are kept in 64 bits so that adding the pen's half-width cannot overflow int32
    // coordinates.
    int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    for (int32_t i = 0; i < count; ++i) {
        pts.emplace_back(points[i].x, points[i].y);
        l = std::min<int64_t>(l, points[i].x);
        r = std::max<int64_t>(r, points[i].x);
        t = std::min<int64_t>(t, points[i].y);
        b = std::max<int64_t>(b, points[i].y);
    }
    // Half the pen width plus 2 pixels of margin; right and bottom add 1 because beginMask() takes
    // them as exclusive.
    const int64_t hw = s_.pen.effectiveWidth() / 2 + 2;
    if (!beginMask(l - hw, t - hw, r + hw + 1, b + hw + 1))
        return true;
    outlinePoints(pts, false);
    composite(nullptr, s_.pen.color, s_.rop);
    return true;
}

bool DeviceContext::rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!target_ && !vector_)
        return false;
    const auto nb = normalizedBox(left, top, right, bottom);
    const int64_t l = nb[0].first, t = nb[0].second, r = nb[1].first, b = nb[1].second;
    // Right and bottom are exclusive, so a rectangle less than one pixel wide or high draws
    // nothing, yet counts as success.
    if (r - l < 1 || b - t < 1)
        return true;
    if (vector_) {
        vector_->roundRect(*this, l, t, r, b, 0, 0);
        return true;
    }
    const bool pen = !s_.pen.isNull();
    const Brush* brush = s_.brush.isHollow() ? nullptr : &s_.brush;
    if (!pen || s_.pen.effectiveStyle() == PenStyle::Solid) {
        // Solid frames and bare areas: the frame (w pixels centred on the outermost pixels, square corners)
        // and the interior inside it are disjoint rectangles, painted straight onto the bitmap.
        const Compositor::Sources src = sources(brush, s_.pen.color, s_.rop);
        if (!pen) {
            if (brush)
                paintRect(l, t, r - 1, b - 1, CoverageMask::Fill, src);
            return true;
        }
        const int64_t w = s_.pen.effectiveWidth();
        // The frame is w pixels centred on the outermost rows and columns. Example: (0, 0) to (10,
        // 10) with w 3 gives outer bounds -1 and 11 and inner bounds 2 and 8: bands at rows -1..1
        // and 8..10 and the same columns, with the interior at 2..7. The min and max keep the
        // bands from turning negative when the pen is wider than the rectangle.
        const int64_t oL = l - w / 2, oT = t - w / 2, oR = r - 1 - w / 2 + w, oB = b - 1 - w / 2 + w;
        const int64_t iL = std::min(oL + w, oR), iT = std::min(oT + w, oB);
        const int64_t iR = std::max(r - 1 - w / 2, iL), iB = std::max(b - 1 - w / 2, iT);
        if (brush)
            paintRect(std::max(l, iL), std::max(t, iT), std::min(r - 1, iR), std::min(b - 1, iB),
                      CoverageMask::Fill, src);
        paintRect(oL, oT, oR, iT, CoverageMask::Ink, src);
        paintRect(oL, iB, oR, oB, CoverageMask::Ink, src);
        paintRect(oL, iT, iL, iB, CoverageMask::Ink, src);
        paintRect(iR, iT, oR, iB, CoverageMask::Ink, src);
        return true;
    }
    // Styled pens: the frame and fill go through the mask, so each pixel is composited once.
    const int64_t hw = s_.pen.effectiveWidth() * 3 / 4 + 2; // mitred corners reach w / sqrt(2)
    if (!beginMask(l - hw, t - hw, r + hw, b + hw))
        return true;
    if (brush)
        mask_.fillRect(l, t, r - 1, b - 1, CoverageMask::Fill);
    if (pen) {
        if (s_.pen.effectiveWidth() > 1) {
            // Wide frames: the box is clamped to just outside the mask, which leaves the visible part as is.
            const RECT& box = mask_.box();
            // Clamping to 2 pixels plus hw beyond the mask keeps Cairo's coordinates small; a
            // clamped edge lies wholly outside the box, so the visible frame is unchanged.
            const int64_t m = hw + 2;
            auto cx = [&](int64_t v) {
                return std::clamp<int64_t>(v, box.left - m, box.right + m) - box.left;
            };
            auto cy = [&](int64_t v) {
                return std::clamp<int64_t>(v, box.top - m, box.bottom + m) - box.top;
            };
            cairo_t* cr = mask_.cairo();
            cairo_new_path(cr);
            const double x0 = static_cast<double>(cx(l)) + 0.5, y0 = static_cast<double>(cy(t)) + 0.5;
            const double x1 = static_cast<double>(cx(r - 1)) + 0.5, y1 = static_cast<double>(cy(b - 1)) + 0.5;
            cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
            // Mitred joins give the square corners of a stroked rectangle.
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            strokeCurrentPath(cr);
        } else {
            // Thin styled frames trace the outermost pixels as a closed outline, so the dash
            // pattern runs all the way round.
            outlinePoints({{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}}, true);
        }
    }
    composite(brush, s_.pen.color, s_.rop);
    return true;
}

bool DeviceContext::drawPolygonPoints(const std::vector<Pt>& pts, bool withPen) {
    int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    for (const Pt& p : pts) {
        l = std::min(l, p.first);
        r = std::max(r, p.first);
        t = std::min(t, p.second);
        b = std::max(b, p.second);
    }
    const bool pen = withPen && !s_.pen.isNull();
    // Without a pen a 1-pixel margin is enough for fill edges at pixel centres.
    const int64_t hw = pen ? s_.pen.effectiveWidth() / 2 + 2 : 1;
    if (!beginMask(l - hw, t - hw, r + hw + 1, b + hw + 1))
        return true;
    const Brush* brush = s_.brush.isHollow() ? nullptr : &s_.brush;
    // The brush needs three points; two points draw only the outline.
    if (brush && pts.size() >= 3)
        fillPolygonMask(pts);
    if (pen)
        outlinePoints(pts, true);
    composite(brush, s_.pen.color, s_.rop);
    return true;
}

bool DeviceContext::polygon(const POINT* points, int32_t count) {
    if ((!target_ && !vector_) || !points || count < 2)
        return false;
    if (vector_) {
        vector_->polyline(*this, points, count, true, true);
        return true;
    }
    std::vector<Pt> pts;
    pts.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        pts.emplace_back(points[i].x, points[i].y);
    return drawPolygonPoints(pts, true);
}

// Corners as large as possible: roundRect clamps them to half the frame, which makes a full
// ellipse.
bool DeviceContext::ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return roundRect(left, top, right, bottom, INT32_MAX, INT32_MAX);
}

bool DeviceContext::roundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
                              int32_t cornerHeight) {
    if (!target_ && !vector_)
        return false;
    const auto nb = normalizedBox(left, top, right, bottom);
    const int64_t l = nb[0].first, t = nb[0].second, r = nb[1].first, b = nb[1].second;
    if (r - l < 1 || b - t < 1)
        return true;
    // The frame through the centres of the outermost pixels, as for rectangle().
    const double fw = static_cast<double>(r - l - 1), fh = static_cast<double>(b - t - 1);
    // Radii are clamped to half the frame. Example: 0 to 11 gives fw 10, so an ellipse gets rx 5.
    // Under half a pixel, as for a one-pixel-wide ellipse, the shape is drawn as a rectangle.
    const double rx = std::min(std::max(0.0, cornerWidth / 2.0), fw / 2.0);
    const double ry = std::min(std::max(0.0, cornerHeight / 2.0), fh / 2.0);
    if (rx < 0.5 || ry < 0.5)
        return rectangle(left, top, right, bottom);
    if (vector_) {
        vector_->roundRect(*this, l, t, r, b, rx, ry);
        return true;
    }
    const bool pen = !s_.pen.isNull();
    const int64_t hw = pen ? s_.pen.effectiveWidth() / 2 + 2 : 1;
    const bool huge = fw > cairoLimit || fh > cairoLimit || std::llabs(l) > cairoLimit ||
                      std::llabs(t) > cairoLimit || std::llabs(r) > cairoLimit || std::llabs(b) > cairoLimit;
    if (huge) {
        // Far too large for Cairo's fixed point: flattened and clipped as a polygon.
        std::vector<Pt> pts;
        pts.reserve(flattenSegments + 4);
        // One quarter per corner centre, each flattened into flattenSegments / 4 pieces and ending
        // where the next begins; the angle runs from 0 down to -2 pi, right side to top, then
        // left, bottom and back. Points are floored to device pixels and then filled and clipped
        // like a polygon.
        const double cxs[4] = {r - 0.5 - rx, l + 0.5 + rx, l + 0.5 + rx, r - 0.5 - rx};
        const double cys[4] = {t + 0.5 + ry, t + 0.5 + ry, b - 0.5 - ry, b - 0.5 - ry};
        for (int q = 0; q < 4; ++q)
            for (int i = 0; i <= flattenSegments / 4; ++i) {
                const double a = -M_PI / 2 * q - (M_PI / 2) * i / (flattenSegments / 4.0);
                pts.emplace_back(static_cast<int64_t>(std::floor(cxs[q] + rx * std::cos(a))),
                                 static_cast<int64_t>(std::floor(cys[q] + ry * std::sin(a))));
            }
        return drawPolygonPoints(pts, true);
    }
    if (!beginMask(l - hw, t - hw, r + hw, b + hw))
        return true;
    const RECT& box = mask_.box();
    // x0 and y0 are the centres of the top-left pixel, x1 and y1 those of the bottom-right one.
    const double x0 = static_cast<double>(l - box.left) + 0.5, y0 = static_cast<double>(t - box.top) + 0.5;
    const double x1 = x0 + fw, y1 = y0 + fh;
    cairo_t* cr = mask_.cairo();
    // The scale turns a unit arc into an elliptic quarter; save and restore confine it to the
    // path, so line widths set later stay unscaled. Each arc joins the previous one with a
    // straight line.
    auto corner = [cr](double cx, double cy, double ax, double ay, double a0, double a1) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, ax, ay);
        cairo_arc(cr, 0, 0, 1, a0, a1);
        cairo_restore(cr);
    };
    cairo_new_path(cr);
    corner(x1 - rx, y0 + ry, rx, ry, -M_PI / 2, 0);
    corner(x1 - rx, y1 - ry, rx, ry, 0, M_PI / 2);
    corner(x0 + rx, y1 - ry, rx, ry, M_PI / 2, M_PI);
    corner(x0 + rx, y0 + ry, rx, ry, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    const Brush* brush = s_.brush.isHollow() ? nullptr : &s_.brush;
    if (brush) {
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        CoverageMask::setCell(cr, CoverageMask::Fill);
        // The path is kept when a pen follows, so the stroke uses the same outline.
        if (pen)
            cairo_fill_preserve(cr);
        else
            cairo_fill(cr);
    }
    if (pen) {
        // Where half the pen is wider than the outline's tightest curvature (a pen wider than a small
        // ellipse, or than a flat one's height), Cairo's offset curves fold over and the stroke comes out
        // hollow or nearly vanishes. GDI covers every point within half the pen of the outline; the union of
        // round-capped strokes along the flattened outline is exactly that, whatever the width.
        const double w = s_.pen.effectiveWidth();
        // The smallest radius of curvature of an ellipse is the short radius squared over the long
        // one. Example: rx 20 and ry 4 give 0.8, so a 3-pixel pen (half-width 1.5) takes the
        // segment path.
        const double tightest = std::min(rx, ry) * std::min(rx, ry) / std::max(rx, ry);
        if (w > 1 && w / 2 > tightest) {
            cairo_new_path(cr);
            CoverageMask::setCell(cr, CoverageMask::Ink);
            cairo_set_line_width(cr, w);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            const double cxs[4] = {x1 - rx, x0 + rx, x0 + rx, x1 - rx};
            const double cys[4] = {y0 + ry, y0 + ry, y1 - ry, y1 - ry};
            // Segments short enough that the chords stay within a quarter pixel of the curve.
            const double bulge = std::max(rx, ry);
            // A step of acos(1 - 0.25 / r) keeps each chord within a quarter pixel of a circle of
            // radius r. Example: bulge 20 gives acos(0.9875), about 0.158, and 10 segments per
            // quarter; the result is clamped to 2..256.
            const int perQuarter = std::clamp(
                static_cast<int>(std::ceil((M_PI / 2) / std::acos(std::max(0.0, 1 - 0.25 / bulge)))), 2, 256);
            std::vector<DPt> outline;
            outline.reserve(size_t(perQuarter + 1) * 4);
            for (int q = 0; q < 4; ++q)
                for (int i = 0; i <= perQuarter; ++i) {
                    const double a = -M_PI / 2 * q - (M_PI / 2) * i / perQuarter;
                    outline.push_back(DPt{cxs[q] + rx * std::cos(a), cys[q] + ry * std::sin(a)});
                }
            for (size_t i = 0; i < outline.size(); ++i) {
                // One stroke per segment (the last closes the outline): each is a plain capsule, never a
                // folded contour.
                const DPt& a = outline[i];
                const DPt& b = outline[(i + 1) % outline.size()];
                cairo_move_to(cr, a.x, a.y);
                cairo_line_to(cr, b.x, b.y);
                cairo_stroke(cr);
            }
        } else {
            // The ordinary case goes through strokeCurrentPath(), which also handles dashes and
            // opaque gaps.
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            strokeCurrentPath(cr);
        }
    }
    // Clears the path so that nothing of this shape is carried into the next drawing.
    cairo_new_path(cr);
    composite(brush, s_.pen.color, s_.rop);
    return true;
}

// ---- areas
// -------------------------------------------------------------------------------------------------

bool DeviceContext::fillRect(const RECT& r, const Brush& brush) {
    // The rectangle is filled with CopyPen whatever the context's operation; right and bottom are
    // exclusive, and a hollow brush succeeds without drawing.
    if (vector_) {
        vector_->fillArea(*this, r, brush, RasterOp::CopyPen);
        return true;
    }
    if (!target_)
        return false;
    if (!brush.isHollow())
        paintRect(r.left, r.top, r.right, r.bottom, CoverageMask::Fill,
                  sources(&brush, 0, RasterOp::CopyPen));
    return true;
}

bool DeviceContext::patBlt(const RECT& r, RasterOp op) {
    if (vector_) {
        vector_->fillArea(*this, r, s_.brush, op);
        return true;
    }
    if (!target_)
        return false;
    // The ops that ignore the pen still need a source for every cell.
    static const Brush black = Brush::solid(0);
    // These operations give the same result whatever the brush, so the black brush only supplies a
    // Fill source; with a hollow brush every other operation draws nothing.
    const bool needsNoBrush =
        op == RasterOp::Not || op == RasterOp::Black || op == RasterOp::White || op == RasterOp::Nop;
    if (s_.brush.isHollow() && !needsNoBrush)
        return true;
    paintRect(r.left, r.top, r.right, r.bottom, CoverageMask::Fill,
              sources(needsNoBrush ? &black : &s_.brush, 0, op));
    return true;
}

bool DeviceContext::stretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DeviceContext& source,
                               int32_t sx, int32_t sy, int32_t sw, int32_t sh, BlitOp op) {
    if (vector_) {
        if (w <= 0 || h <= 0 || !source.target_ || sw <= 0 || sh <= 0)
            return false;
        // Only copies have a meaning on paper; the exclusive-or of rubber bands draws nothing.
        auto end = [](int32_t at, int32_t size) {
            // Saturates the far edge at INT32_MAX.
            return static_cast<int32_t>(std::min<int64_t>(int64_t{at} + size, INT32_MAX));
        };
        if (op == BlitOp::SrcCopy)
            vector_->picture(*this, RECT{x, y, end(x, w), end(y, h)}, *source.target_,
                             RECT{sx, sy, end(sx, sw), end(sy, sh)}, s_.textColor, s_.bkColor);
        return true;
    }
    if (!target_ || w <= 0 || h <= 0)
        return false;
    const bool needsSource = op != BlitOp::DstInvert;
    const Bitmap* src = source.target_;
    if (needsSource && (!src || sw <= 0 || sh <= 0))
        return false;
    const RECT clip = clipBox();
    const int64_t l = std::max<int64_t>(x, clip.left), t = std::max<int64_t>(y, clip.top);
    const int64_t r = std::min<int64_t>(int64_t{x} + w, clip.right),
                  b = std::min<int64_t>(int64_t{y} + h, clip.bottom);
    if (l >= r || t >= b)
        return true;
    // Reading and writing the same bitmap: read from a copy.
    std::vector<uint8_t> copy;
    const uint8_t* srcBits = src ? src->bits() : nullptr;
    // Blitting within one bitmap reads from a copy, so overlapping areas see their pixels as they
    // were before the call.
    if (src && src == target_) {
        copy.assign(src->bits(),
                    src->bits() + static_cast<size_t>(src->stride()) * static_cast<size_t>(src->height()));
        srcBits = copy.data();
    }
    const bool monoDst = target_->bitsPerPixel() == 1;
    const bool monoSrc = src && src->bitsPerPixel() == 1;
    // On a colour target a 1-bit source gives the text colour for 0 bits and the background colour
    // for 1 bits; on a 1-bit target a colour source gives white where it equals the source
    // context's background colour and black elsewhere.
    const uint32_t zeroBits = pixelOf(s_.textColor), oneBits = pixelOf(s_.bkColor);
    const uint32_t srcKey = pixelOf(source.s_.bkColor);
    for (int64_t py = t; py < b; ++py) {
        // Nearest-neighbour sampling at pixel centres: the source row is sy + floor((2 * (py - y)
        // + 1) * sh / (2h)). Example: h 4 and sh 2 map rows 0 to 3 onto 0, 0, 1, 1. Destination
        // pixels whose source falls outside the source bitmap are left untouched.
        const int64_t syy = needsSource ? sy + ((2 * (py - y) + 1) * sh) / (2 * int64_t{h}) : 0;
        if (needsSource && (syy < 0 || syy >= src->height()))
            continue;
        const uint8_t* srow = needsSource ? srcBits + syy * src->stride() : nullptr;
        for (int64_t px = l; px < r; ++px) {
            uint32_t s = 0;
            if (needsSource) {
                const int64_t sxx = sx + ((2 * (px - x) + 1) * sw) / (2 * int64_t{w});
                if (sxx < 0 || sxx >= src->width())
                    continue;
                if (monoSrc) {
                    // The most significant bit of each byte is the leftmost pixel: column sxx is
                    // bit 7 - (sxx & 7) of byte sxx >> 3.
                    const bool bit = (srow[sxx >> 3] >> (7 - (sxx & 7))) & 1;
                    s = monoDst ? (bit ? 0xFFFFFFu : 0u) : (bit ? oneBits : zeroBits);
                } else {
                    uint32_t v;
                    std::memcpy(&v, srow + sxx * 4, 4);
                    v &= 0xFFFFFFu;
                    s = monoDst ? (v == srcKey ? 0xFFFFFFu : 0u) : v;
                }
            }
            const int32_t ix = static_cast<int32_t>(px), iy = static_cast<int32_t>(py);
            const uint32_t d =
                monoDst ? (target_->bit(ix, iy) ? 0xFFFFFFu : 0u) : (target_->row32(iy)[ix] & 0xFFFFFFu);
            uint32_t out = 0;
            switch (op) {
            case BlitOp::SrcCopy:
                out = s;
                break;
            case BlitOp::SrcAnd:
                out = d & s;
                break;
            case BlitOp::SrcInvert:
                out = d ^ s;
                break;
            case BlitOp::SrcPaint:
                out = d | s;
                break;
            case BlitOp::NotSrcCopy:
                out = ~s;
                break;
            case BlitOp::DstInvert:
                out = ~d;
                break;
            }
            // Only 24 bits are kept: a 32-bit target keeps its fourth byte, and on a 1-bit target
            // any non-zero result sets the bit, so NotSrcCopy of white (0xFFFFFF) gives black.
            out &= 0xFFFFFFu;
            if (monoDst) {
                target_->setBit(ix, iy, out != 0);
            } else {
                uint32_t& p = target_->row32(iy)[ix];
                p = (p & 0xFF000000u) | out;
            }
        }
    }
    return true;
}

// ---- text ------------------------------------------------------------------------------------------------

SIZE DeviceContext::textExtent(std::string_view text) const {
    text = text.substr(0, maxTextLength);
    return SIZE{s_.font.textWidth(text), s_.font.height()};
}

void DeviceContext::drawTextLine(int64_t x, int64_t y, std::string_view text) {
    if (vector_) {
        vector_->text(*this, x, y, text);
        return;
    }
    const Font& f = s_.font;
    int32_t advance = 0;
    // Glyphs are laid out with the baseline at the ascent, so y is the top of the text cell.
    std::vector<cairo_glyph_t> glyphs = f.glyphs(text, 0, f.ascent(), &advance);
    const int64_t width = advance, height = f.height();
    const LOGFONT& lf = f.logFont();
    // Escapement is in tenths of a degree, reduced to one turn: 900 gives pi / 2. Cairo's y axis
    // points down, so the rotations below take the negated angle.
    const double angle = (lf.escapement % 3600) * M_PI / 1800.0;
    int64_t l, t, r, b;
    if (angle == 0) {
        // A cell height to either side and half of one above and below hold italic slants, side bearings
        // and accents (the glyph scratch surface is clipped to this box in any case).
        l = x - height;
        r = x + width + height;
        t = y - height / 2;
        b = y + height + height / 2 + f.barThickness();
    } else {
        // The cell's width plus two heights reaches every corner at any angle around (x, y).
        // Rotated text leaves the mask's bounds inexact, which makes Cairo clip.
        const int64_t reach = width + 2 * height;
        l = x - reach;
        r = x + reach;
        t = y - reach;
        b = y + reach;
    }
    if (!beginMask(l, t, r, b, angle == 0))
        return;
    const RECT& box = mask_.box();
    cairo_t* cr = mask_.cairo();
    cairo_save(cr);
    cairo_translate(cr, static_cast<double>(x - box.left), static_cast<double>(y - box.top));
    if (angle != 0)
        cairo_rotate(cr, -angle);
    // The opaque background is laid as Ground before the glyphs, which takeGlyphs() leaves in
    // place where no ink falls.
    if (s_.bkMode == BackgroundMode::Opaque && width > 0) {
        cairo_rectangle(cr, 0, 0, static_cast<double>(width), static_cast<double>(height));
        CoverageMask::setCell(cr, CoverageMask::Ground);
        cairo_fill(cr);
    }
    // Only glyphs near the mask go to Cairo: its fixed-point coordinates cannot hold very long lines.
    const double reach = std::max(mask_.width(), mask_.height()) + 4.0 * Font::maxSize;
    const double dx = static_cast<double>(x - box.left);
    // Example: in a mask 300 pixels wide the reach is 300 plus four maximum font sizes; glyphs
    // whose box-relative x lies further than that from 0 are dropped. Rotated glyphs are all kept.
    std::erase_if(glyphs, [&](const cairo_glyph_t& g) { return angle == 0 && std::abs(g.x + dx) > reach; });
    RECT inked{0, 0, 0, 0};
    if (!glyphs.empty()) {
        cairo_t* g = mask_.glyphCairo();
        // glyphCairo() resets its transform on every call, so the text's translation and rotation
        // are applied here again.
        cairo_translate(g, static_cast<double>(x - box.left), static_cast<double>(y - box.top));
        if (angle != 0)
            cairo_rotate(g, -angle);
        cairo_set_scaled_font(g, f.scaledFont());
        cairo_show_glyphs(g, glyphs.data(), static_cast<int>(glyphs.size()));
        inked = mask_.takeGlyphs();
    }
    if (lf.underline || lf.strikeOut) {
        CoverageMask::setCell(cr, CoverageMask::Ink);
        // The bars are capped at 2 to the 20 pixels, within Cairo's fixed-point range, and drawn
        // in the translated and rotated coordinates.
        const double w = static_cast<double>(std::min<int64_t>(width, 1 << 20));
        if (lf.underline)
            cairo_rectangle(cr, 0, f.ascent() + f.underlineOffset(), w, f.barThickness());
        if (lf.strikeOut)
            cairo_rectangle(cr, 0, f.ascent() + f.strikeOutOffset(), w, f.barThickness());
        cairo_fill(cr);
    }
    cairo_restore(cr);
    // Without a background or bars the glyphs are all the mask holds: only their pixels' rectangle is
    // composited, not the margins the box keeps for slants and accents.
    if (!(s_.bkMode == BackgroundMode::Opaque && width > 0) && !lf.underline && !lf.strikeOut)
        mask_.narrow(inked);
    composite(nullptr, s_.textColor, RasterOp::CopyPen);
}

bool DeviceContext::textOut(int32_t x, int32_t y, std::string_view text) {
    if (!target_ && !vector_)
        return false;
    text = text.substr(0, maxTextLength);
    // Empty text draws nothing but succeeds.
    if (!text.empty())
        drawTextLine(x, y, text);
    return true;
}

int32_t DeviceContext::drawText(std::string_view text, RECT& r, uint32_t flags) {
    // DT_CalcRect only measures, so it works without a target: r's right and bottom are set from
    // the widest line and the total height, clamped to int32.
    if (!target_ && !vector_ && !(flags & DT_CalcRect))
        return 0;
    text = text.substr(0, maxTextLength);
    const Font& f = s_.font;
    const int64_t lineHeight = f.height();
    const int64_t boxW = int64_t{r.right} - r.left, boxH = int64_t{r.bottom} - r.top;
    std::vector<std::string> lines;
    if (flags & DT_SingleLine)
        lines.push_back(TextLayout::singleLine(text));
    else
        lines = TextLayout::lines(text, static_cast<int32_t>(std::clamp<int64_t>(boxW, INT32_MIN, INT32_MAX)),
                                  (flags & DT_WordBreak) != 0,
                                  [&f](std::string_view s) { return f.textAdvance(s); });
    const int64_t total = lineHeight * static_cast<int64_t>(lines.size());
    if (flags & DT_CalcRect) {
        int64_t widest = 0;
        for (const auto& line : lines)
            widest = std::max<int64_t>(widest, f.textWidth(line));
        r.right = static_cast<int32_t>(std::clamp<int64_t>(r.left + widest, INT32_MIN, INT32_MAX));
        r.bottom = static_cast<int32_t>(std::clamp<int64_t>(r.top + total, INT32_MIN, INT32_MAX));
        return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    }
    // The clip set by this call is undone by restoreState() at the end, whatever the line loop
    // does.
    const int32_t level = saveState();
    if (!(flags & DT_NoClip))
        intersectClipRect(r);
    int64_t y = r.top;
    if (flags & DT_SingleLine) {
        // Vertical alignment applies to single-line text only; multi-line text starts at the top.
        if (flags & DT_VCenter)
            y = r.top + (boxH - lineHeight) / 2;
        else if (flags & DT_Bottom)
            y = r.bottom - lineHeight;
    }
    // Lines wholly above or below the clip show nothing: a long note lays out all its lines but draws only
    // those that can be seen (with a line's height to spare for glyphs that reach past their cell).
    const RECT visible = clipBox();
    for (const auto& line : lines) {
        // Example: line height 16 and visible top 100: a line at y 60 ends its doubled height at
        // 92 and is skipped; one at y 70 reaches 102 and is drawn.
        if (y >= int64_t{visible.bottom} + lineHeight || y + 2 * lineHeight <= visible.top) {
            y += lineHeight;
            continue;
        }
        const int64_t w = f.textWidth(line);
        int64_t x = r.left;
        // Centering halves the spare width with integer division, so lines wider than the box
        // start left of it.
        if (flags & DT_Center)
            x = r.left + (boxW - w) / 2;
        else if (flags & DT_Right)
            x = r.right - w;
        if (!line.empty())
            drawTextLine(x, y, line);
        y += lineHeight;
    }
    restoreState(level);
    // The height of all laid-out lines, including those skipped as invisible.
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

// ---- pixels
// --------------------------------------------------------------------------------------------------

COLORREF DeviceContext::getPixel(int32_t x, int32_t y) const {
    return target_ ? target_->pixel(x, y) : 0;
}

bool DeviceContext::setPixel(int32_t x, int32_t y, COLORREF c) {
    if (!target_)
        return false;
    // Points outside the clip are ignored, yet the call still succeeds.
    if (contains(clipBox(), x, y))
        target_->setPixel(x, y, c);
    return true;
}

} // namespace skrivo
