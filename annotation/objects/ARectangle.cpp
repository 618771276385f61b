// The box annotation: creation, moving and resizing of a box, drawing, burning in, hit tests and handles.
#include "objects/ARectangle.h"

#include "objects/KindDialogs.h"
#include "objects/MenuTexts.h"
#include "objects/RecordFormat.h"

#include <algorithm>
#include <cmath>

namespace skrivo {

// Always returns an object, unlike the polyline's reader. The record body fills the fields, and
// the handles are then placed around the box that was read.
std::unique_ptr<ARectangle> ARectangle::fromBody(const ViewState& state, std::string_view body) {
    auto r = std::make_unique<ARectangle>(state);
    r->readShapeBody(Kind::Rectangle, body);
    return r;
}

void ARectangle::readShapeBody(Kind kind, std::string_view body) {
    // The ten fields are read in this order, which must match the order shapeText writes, so that
    // a saved record reads back to the same box and style.
    RecordFormats::read(
        kind, body,
        {&left, &top, &width, &height, &penWidth, &penStyle, &backMode, &hatch, &foreColor, &backColor});
    // The handles depend on the box and the pen width, so they are recomputed once both are known.
    UpdateHandles();
}

std::string ARectangle::shapeText(Kind kind) const {
    // The colours go through the Hex wrapper, so they are written in hex rather than as plain
    // numbers.
    return RecordFormats::write(kind, {left, top, width, height, penWidth, penStyle, backMode, hatch,
                                       RecordFormats::Hex{foreColor}, RecordFormats::Hex{backColor}});
}

std::string ARectangle::ToText() {
    return shapeText(Kind::Rectangle);
}

RECT ARectangle::windowBox() const {
    const ViewTransform& v = view();
    const int32_t l = v.windowX(left), t = v.windowY(top);
    // The right and bottom edges are the window left and top plus the scaled size. For example,
    // with scale 2 and width 10, right is l + 20, truncated.
    return RECT{l, t, truncToInt(l + width * v.scale), truncToInt(t + height * v.scale)};
}

RECT ARectangle::invalidationRect(int32_t margin) const {
    const ViewTransform& v = view();
    const double h = penWidth / 2;
    // The growth covers half the pen, the 12 units that handles reach beyond the corners in
    // UpdateHandles, and the caller's margin, all in image units. The extra 10 is in window
    // pixels. With pen width 4 and margin 0, the growth is 14 image units before scaling.
    const double grow = h + 12.0 + margin;
    return RECT{truncToInt((left - v.originX - grow) * v.scale + v.offsetX - 10),
                truncToInt((top - v.originY - grow) * v.scale + v.offsetY - 10),
                truncToInt((double(left) + width - v.originX + grow) * v.scale + v.offsetX + 10),
                truncToInt((double(top) + height - v.originY + grow) * v.scale + v.offsetY + 10)};
}

void ARectangle::Invalidate(int32_t margin) {
    invalidateWindowRect(invalidationRect(margin), true);
}

void ARectangle::settleBackMode() {
    // The first-draw mode is a one-time marker. After any draw it becomes 1, the mode HitTest
    // checks for a hollow box.
    if (backMode == firstDrawTransparent)
        backMode = 1;
}

void ARectangle::Draw(DeviceContext* dc) {
    settleBackMode();
    const RECT box = windowBox();
    onWindow(dc, [&](DeviceContext& target) {
        // The pen width is scaled with the view, so the line keeps its thickness relative to the
        // image at any zoom. The bitmap path below uses the unscaled width in image coordinates.
        selectShapeTools(target, view().scaled(penWidth));
        target.rectangle(box.left, box.top, box.right, box.bottom);
    });
}

void ARectangle::DrawOnBitmap(Bitmap& bitmap) {
    settleBackMode();
    onBitmap(bitmap, [&](DeviceContext& dc) {
        selectShapeTools(dc, penWidth);
        const RECT b = imageBox();
        dc.rectangle(b.left, b.top, b.right, b.bottom);
    });
}

// ---- creation ----

void ARectangle::BeginCreate(int32_t x, int32_t y) {
    creating = 1;
    // During creation, left and top hold window positions relative to the view offset, not image
    // coordinates. EndCreate converts them.
    left = x - view().offsetX;
    top = y - view().offsetY;
    x0 = left;
    y0 = top;
}

void ARectangle::DragCreate(int32_t x, int32_t y) {
    if (!creating)
        return;
    const ViewTransform& v = view();
    // The band is drawn inverted, so drawing the previous band again erases it before the working
    // corner moves and the new band is drawn.
    DrawRubberBand(v.offsetX + left, v.offsetY + top, truncToInt(v.offsetX + x0), truncToInt(v.offsetY + y0));
    x0 = double(x) - v.offsetX;
    y0 = double(y) - v.offsetY;
    DrawRubberBand(v.offsetX + left, v.offsetY + top, truncToInt(v.offsetX + x0), truncToInt(v.offsetY + y0));
}

void ARectangle::EndCreate(int32_t x, int32_t y) {
    const ViewTransform& v = view();
    // Orders the two ends so the size is never negative. For example, start 100 and end 40 at
    // scale 2 with origin 0 give position 20 and size 30.
    auto settle = [&](int32_t start, double end, int32_t origin, int32_t& position, int32_t& size) {
        if (end < start) {
            position = truncToInt(origin + end / v.scale);
            size = truncToInt((start - end) / v.scale);
        } else {
            position = truncToInt(origin + start / v.scale);
            size = truncToInt((end - start) / v.scale);
        }
    };
    // The starts are copied because settle overwrites left and top, which still hold the creation
    // start.
    const int32_t startX = left, startY = top;
    settle(startX, double(x) - v.offsetX, v.originX, left, width);
    settle(startY, double(y) - v.offsetY, v.originY, top, height);
    UpdateHandles();
}

// ---- moving ----

void ARectangle::bandImage(double ax, double ay, double bx, double by) {
    const ViewTransform& v = view();
    DrawRubberBand(v.windowX(ax), v.windowY(ay), v.windowX(bx), v.windowY(by));
}

void ARectangle::BeginMove(int32_t x, int32_t y) {
    // The anchor is the last pointer position relative to the offset. x0 and y0 are the working
    // image position, kept as doubles so sub-pixel steps at high zoom accumulate.
    anchorX = x - view().offsetX;
    anchorY = y - view().offsetY;
    x0 = left;
    y0 = top;
    bandImage(x0, y0, x0 + width, y0 + height);
}

void ARectangle::DragMove(int32_t x, int32_t y) {
    const ViewTransform& v = view();
    bandImage(x0, y0, x0 + width, y0 + height);
    // Each step converts the pointer delta since the last anchor into image units. A 6-pixel move
    // at scale 2 shifts the box by 3. The anchor then advances, so the next step is incremental.
    x0 += (x - v.offsetX - anchorX) / v.scale;
    y0 += (y - v.offsetY - anchorY) / v.scale;
    anchorX = x - v.offsetX;
    anchorY = y - v.offsetY;
    bandImage(x0, y0, x0 + width, y0 + height);
}

void ARectangle::EndMove(int32_t x, int32_t y) {
    const ViewTransform& v = view();
    // The old area is taken before left and top change, so both the old and the new place are
    // repainted.
    const RECT old = invalidationRect(0);
    bandImage(x0, y0, x0 + width, y0 + height);
    left = truncToInt((x - v.offsetX - anchorX) / v.scale + x0);
    top = truncToInt((y - v.offsetY - anchorY) / v.scale + y0);
    UpdateHandles();
    invalidateWindowRect(old, true);
    Invalidate(0);
}

// ---- resizing ----

void ARectangle::BeginResize(int32_t x, int32_t y, int32_t handle) {
    anchorX = x - view().offsetX;
    anchorY = y - view().offsetY;
    x0 = left;
    y0 = top;
    // x0, y0 and x1, y1 are the working top-left and bottom-right corners, in image units.
    x1 = double(left) + width;
    y1 = double(top) + height;
    activeHandle = handle;
    bandImage(x0, y0, x1, y1);
}

void ARectangle::moveActiveCorner(int32_t x, int32_t y) {
    const ViewTransform& v = view();
    const double ex = (x - v.offsetX - anchorX) / v.scale;
    const double ey = (y - v.offsetY - anchorY) / v.scale;
    // Handle numbers 1 to 4 are top-left, top-right, bottom-right and bottom-left, matching
    // handles[0] to handles[3] in UpdateHandles. Any other value moves no corner.
    switch (activeHandle) {
    case 1:
        x0 += ex;
        y0 += ey;
        break;
    case 2:
        x1 += ex;
        y0 += ey;
        break;
    case 3:
        x1 += ex;
        y1 += ey;
        break;
    case 4:
        x0 += ex;
        y1 += ey;
        break;
    default:
        break;
    }
    anchorX = x - v.offsetX;
    anchorY = y - v.offsetY;
}

void ARectangle::DragResize(int32_t x, int32_t y) {
    bandImage(x0, y0, x1, y1);
    moveActiveCorner(x, y);
    bandImage(x0, y0, x1, y1);
}

void ARectangle::EndResize(int32_t x, int32_t y) {
    const RECT old = invalidationRect(0);
    bandImage(x0, y0, x1, y1);
    moveActiveCorner(x, y);
    // Dragging a corner across the opposite one mirrors the box instead of giving it a negative size.
    left = truncToInt(std::min(x0, x1));
    width = truncToInt(std::fabs(x1 - x0));
    top = truncToInt(std::min(y0, y1));
    height = truncToInt(std::fabs(y1 - y0));
    activeHandle = 0;
    UpdateHandles();
    invalidateWindowRect(old, true);
    Invalidate(0);
}

// ---- hit tests, rubber band, handles ----

int32_t ARectangle::HitTest(int32_t x, int32_t y) {
    const RECT b = windowBox();
    const int32_t t = boxTolerance();
    // A hollow box (background mode 1, no hatch) is hit only near its four edges. Any other box is
    // hit anywhere inside. For example, with tolerance 3 and edges at 10 and 50, point (30, 30)
    // misses a hollow box and (30, 12) hits it.
    const bool hollow = backMode == 1 && hatch == noHatch;
    if (!hollow)
        return HitInside(x, y);
    auto within = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    // The values are widened to 64 bits so that adding or subtracting the tolerance cannot
    // overflow near the int32 limits.
    const int64_t l = b.left, tp = b.top, r = b.right, bt = b.bottom;
    const bool inX = within(x, l - t, r + t);
    const bool inY = within(y, tp - t, bt + t);
    const bool onHorizontal = inX && (within(y, tp - t, tp + t) || within(y, bt - t, bt + t));
    const bool onVertical = inY && (within(x, l - t, l + t) || within(x, r - t, r + t));
    return onHorizontal || onVertical ? 1 : 0;
}

int32_t ARectangle::HitInside(int32_t x, int32_t y) {
    const RECT b = windowBox();
    const int64_t t = boxTolerance();
    return x >= b.left - t && x <= b.right + t && y >= b.top - t && y <= b.bottom + t ? 1 : 0;
}

void ARectangle::DrawRubberBand(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    // Inverted drawing makes a second identical call restore the screen, which is what every drag
    // step relies on.
    inverted([&](DeviceContext& dc) { dc.rectangle(ax, ay, bx, by); });
}

void ARectangle::UpdateHandles() {
    const int64_t h = penWidth / 2;
    const int64_t L = left, T = top, R = int64_t(left) + width, B = int64_t(top) + height;
    auto rect = [](int64_t l, int64_t t, int64_t r, int64_t b) {
        return RECT{clampToInt(l), clampToInt(t), clampToInt(r), clampToInt(b)};
    };
    // Each handle is a 10-unit square whose near corner sits 2 units beyond half the pen. With
    // left 100 and pen width 4, the top-left handle spans x 86 to 96. Values are computed in 64
    // bits and clamped to int32.
    handles[0] = rect(L - h - 12, T - h - 12, L - h - 2, T - h - 2);
    handles[1] = rect(R + h + 2, T - h - 12, R + h + 12, T - h - 2);
    handles[2] = rect(R + h + 2, B + h + 2, R + h + 12, B + h + 12);
    handles[3] = rect(L - h - 12, B + h + 2, L - h - 2, B + h + 12);
}

void ARectangle::ContextMenu(int32_t x, int32_t y) {
    showContextMenu(Kind::Rectangle, x, y,
                    {{MenuId::LineDialog, "LineMenu"},
                     {MenuId::FillDialog, "Fill"},
                     {MenuId::ForegroundColor, "ForegroundColor"},
                     {MenuId::BackgroundColor, "BackgroundColor"}});
}

void ARectangle::Command(int32_t id) {
    // The menu's other commands (ordering, delete) are carried out by the service.
    if (id == MenuId::LineDialog) {
        // When the host gives no dialogs, the command does nothing.
        if (state().dialogs)
            state().dialogs->lineStyle(*this);
    } else if (id == MenuId::FillDialog) {
        if (state().dialogs)
            state().dialogs->fillStyle(*this);
    } else if (id == MenuId::ForegroundColor)
        chooseForeColor();
    else if (id == MenuId::BackgroundColor)
        chooseBackColor();
}

} // namespace skrivo
