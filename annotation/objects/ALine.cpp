// A straight line between two end points.
#include "objects/ALine.h"

#include "drawing/SegmentClip.h"
#include "objects/KindDialogs.h"
#include "objects/MenuTexts.h"
#include "objects/RecordFormat.h"

#include <algorithm>

namespace skrivo {

std::unique_ptr<ALine> ALine::fromBody(const ViewState& state, std::string_view body) {
    auto line = std::make_unique<ALine>(state);
    // The record order is x1, y1, x2, y2, pen width, pen style and colour, and the handles are
    // rebuilt after reading.
    line->readBody(Kind::Line, body);
    return line;
}

void ALine::readBody(Kind kind, std::string_view body) {
    // kind selects the record format, so a derived kind can share this field layout under its own
    // kind.
    RecordFormats::read(kind, body, {&x1, &y1, &x2, &y2, &penWidth, &penStyle, &foreColor});
    UpdateHandles();
}

std::string ALine::lineText(Kind kind) const {
    return RecordFormats::write(kind, {x1, y1, x2, y2, penWidth, penStyle, RecordFormats::Hex{foreColor}});
}

std::string ALine::ToText() {
    return lineText(Kind::Line);
}

// scale is unused for a plain line; an override can use it for what a kind adds.
void ALine::drawShape(DeviceContext& dc, POINT start, POINT end, double /*scale*/) const {
    dc.moveTo(start.x, start.y);
    // A line of length 0 is drawn as a point (a line never draws its last pixel).
    if (start.x == end.x && start.y == end.y)
        dc.lineTo(end.x + 1, end.y);
    else
        dc.lineTo(end.x, end.y);
}

void ALine::Draw(DeviceContext* dc) {
    const ViewTransform& v = view();
    double ax = v.windowXf(x1), ay = v.windowYf(y1), bx = v.windowXf(x2), by = v.windowYf(y2);
    // The end points are computed in double and pass through SegmentClip::toReach before they are
    // truncated to int. When it returns false, nothing is drawn.
    if (!SegmentClip::toReach(ax, ay, bx, by))
        return; // nowhere near the window
    const POINT a{truncToInt(ax), truncToInt(ay)}, b{truncToInt(bx), truncToInt(by)};
    onWindow(dc, [&](DeviceContext& target) {
        // The pen width is scaled with the view; DrawOnBitmap uses the unscaled width.
        target.selectPen(outlinePen(v.scaled(penWidth)));
        drawShape(target, a, b, v.scale);
    });
}

void ALine::DrawOnBitmap(Bitmap& bitmap) {
    // At the image's own scale, as every kind burns: the same document burns the same pixels whatever the
    // view shows at the moment.
    onBitmap(bitmap, [&](DeviceContext& dc) {
        dc.selectPen(outlinePen(penWidth));
        drawShape(dc, POINT{x1, y1}, POINT{x2, y2}, 1.0);
    });
}

void ALine::DrawRubberBand(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    inverted([&](DeviceContext& dc) {
        dc.moveTo(ax, ay);
        dc.lineTo(bx, by);
    });
}

// ---- creation ----

void ALine::BeginCreate(int32_t x, int32_t y) {
    // The start is kept relative to the view's corner, not in image coordinates. EndCreate
    // converts it using the same view.
    x1 = x - view().offsetX;
    y1 = y - view().offsetY;
    wx1 = x1;
    wy1 = y1;
    creating = 1;
}

void ALine::DragCreate(int32_t x, int32_t y) {
    if (!creating)
        return;
    const ViewTransform& v = view();
    // The band at the old working point is drawn again before the point moves, then drawn at the
    // new point. On the first drag the old band has zero length, at the start point.
    DrawRubberBand(v.offsetX + x1, v.offsetY + y1, truncToInt(v.offsetX + wx1), truncToInt(v.offsetY + wy1));
    wx1 = double(x) - v.offsetX;
    wy1 = double(y) - v.offsetY;
    DrawRubberBand(v.offsetX + x1, v.offsetY + y1, truncToInt(v.offsetX + wx1), truncToInt(v.offsetY + wy1));
}

void ALine::EndCreate(int32_t x, int32_t y) {
    const ViewTransform& v = view();
    // The end points keep their order: the first is where the drag started, so a pointer points to where
    // the mouse was released.
    x2 = truncToInt(v.originX + (double(x) - v.offsetX) / v.scale);
    y2 = truncToInt(v.originY + (double(y) - v.offsetY) / v.scale);
    // x1 and y1 still hold the window-relative start from BeginCreate; they are converted here
    // with the current view.
    x1 = truncToInt(v.originX + x1 / v.scale);
    y1 = truncToInt(v.originY + y1 / v.scale);
    UpdateHandles();
}

// ---- moving and resizing ----

void ALine::bandWork() {
    const ViewTransform& v = view();
    // The working points are in image coordinates, so they are mapped to the window for the band.
    DrawRubberBand(v.windowX(wx1), v.windowY(wy1), v.windowX(wx2), v.windowY(wy2));
}

void ALine::step(int32_t x, int32_t y, bool both) {
    const ViewTransform& v = view();
    // The window displacement since the anchor is divided by scale and added in double, and the
    // anchor moves every step, so no truncation builds up. For example, 3 pixels at scale 2 adds
    // 1.5.
    const double ex = (x - v.offsetX - anchorX) / v.scale, ey = (y - v.offsetY - anchorY) / v.scale;
    // activeHandle 1 moves the first end point and 2 the second, as set by BeginResize.
    if (both || activeHandle == 1) {
        wx1 += ex;
        wy1 += ey;
    }
    if (both || activeHandle == 2) {
        wx2 += ex;
        wy2 += ey;
    }
    anchorX = x - v.offsetX;
    anchorY = y - v.offsetY;
}

void ALine::BeginMove(int32_t x, int32_t y) {
    anchorX = x - view().offsetX;
    anchorY = y - view().offsetY;
    // Both working points start at the stored end points, and the first band is drawn there.
    wx1 = x1;
    wy1 = y1;
    wx2 = x2;
    wy2 = y2;
    bandWork();
}

void ALine::DragMove(int32_t x, int32_t y) {
    bandWork();
    step(x, y, true);
    bandWork();
}

void ALine::finishDrag(int32_t x, int32_t y, bool both) {
    // Bounds are taken before the end points change, so the area the line leaves is repainted as
    // well.
    const RECT old = ScreenBounds(0);
    // Draws the last band once more, before the final step.
    bandWork();
    step(x, y, both);
    x1 = truncToInt(wx1);
    y1 = truncToInt(wy1);
    x2 = truncToInt(wx2);
    y2 = truncToInt(wy2);
    // Clears the handle so a later step only moves a handle after a new BeginResize sets one.
    activeHandle = 0;
    UpdateHandles();
    invalidateWindowRect(grown(old, 10), true);
    Invalidate(0);
}

void ALine::EndMove(int32_t x, int32_t y) {
    finishDrag(x, y, true);
}

void ALine::BeginResize(int32_t x, int32_t y, int32_t handle) {
    BeginMove(x, y);
    // BeginMove has already set the anchor, the working points and the first band; only the handle
    // is added.
    activeHandle = handle;
}

void ALine::DragResize(int32_t x, int32_t y) {
    bandWork();
    step(x, y, false);
    bandWork();
}

void ALine::EndResize(int32_t x, int32_t y) {
    // Only the dragged end point moves; the end points are never swapped.
    finishDrag(x, y, false);
}

// ---- hit test, handles, bounds ----

int32_t ALine::HitTest(int32_t x, int32_t y) {
    // The segment is tested against the stored image-coordinate end points, using the shared line
    // tolerance.
    return segmentHit(x1, y1, x2, y2, x, y, lineTolerance()) ? 1 : 0;
}

void ALine::UpdateHandles() {
    // penWidth/2 uses integer division, so penWidth 5 gives h=2.
    const int64_t h = penWidth / 2;
    // Each handle sits on its end point moved away from the other end by h.
    auto span = [&](int64_t a, int64_t b, int64_t& a0, int64_t& a1, int64_t& b0, int64_t& b1) {
        // Example: a=100, b=200 and h=2 give ca=98 and cb=202, so handles span 93..103 and
        // 197..207. When a equals b, ca becomes a+h and cb becomes b-h.
        const int64_t ca = a < b ? a - h : a + h, cb = a < b ? b + h : b - h;
        a0 = ca - 5;
        a1 = ca + 5;
        b0 = cb - 5;
        b1 = cb + 5;
    };
    int64_t l1, r1, l2, r2, t1, b1, t2, b2;
    span(x1, x2, l1, r1, l2, r2);
    span(y1, y2, t1, b1, t2, b2);
    handles[0] = RECT{clampToInt(l1), clampToInt(t1), clampToInt(r1), clampToInt(b1)};
    handles[1] = RECT{clampToInt(l2), clampToInt(t2), clampToInt(r2), clampToInt(b2)};
}

RECT ALine::ScreenBounds(int32_t m) const {
    const ViewTransform& v = view();
    // Integer division, then the result is converted to double.
    const double h = penWidth / 2;
    // For example, penWidth 4 and margin 0 give grow=14. At scale 2, 28 window pixels are added
    // beyond each extreme end point.
    const double grow = 12.0 + h + m;
    return RECT{truncToInt((std::min(x1, x2) - double(v.originX) - grow) * v.scale + v.offsetX),
                truncToInt((std::min(y1, y2) - double(v.originY) - grow) * v.scale + v.offsetY),
                truncToInt((std::max(x1, x2) - double(v.originX) + grow) * v.scale + v.offsetX),
                truncToInt((std::max(y1, y2) - double(v.originY) + grow) * v.scale + v.offsetY)};
}

void ALine::Invalidate(int32_t margin) {
    // Adds 10 pixels beyond the bounds, the same amount finishDrag adds around the old bounds.
    invalidateWindowRect(grown(ScreenBounds(margin), 10), true);
}

void ALine::ContextMenu(int32_t x, int32_t y) {
    showContextMenu(Kind::Line, x, y,
                    {{MenuId::LineDialog, "LineMenu"}, {MenuId::ForegroundColor, "ForegroundColor"}});
}

void ALine::Command(int32_t id) {
    if (id == MenuId::LineDialog) {
        // Without a dialogs object, LineDialog does nothing.
        if (state().dialogs)
            state().dialogs->lineStyle(*this);
    } else if (id == MenuId::ForegroundColor)
        chooseForeColor();
}

} // namespace skrivo
