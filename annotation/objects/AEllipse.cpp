// The ellipse inscribed in a box.
#include "objects/AEllipse.h"

#include "objects/MenuTexts.h"

namespace skrivo {

// Passes Kind::Ellipse to the shared shape reader, so an ellipse record is read with the ellipse's
// own kind rather than the rectangle's.
std::unique_ptr<AEllipse> AEllipse::fromBody(const ViewState& state, std::string_view body) {
    auto e = std::make_unique<AEllipse>(state);
    e->readShapeBody(Kind::Ellipse, body);
    return e;
}

std::string AEllipse::ToText() {
    return shapeText(Kind::Ellipse);
}

void AEllipse::Draw(DeviceContext* dc) {
    settleBackMode();
    // The box is taken in window coordinates, and the pen width is scaled with the view, so the
    // outline grows and shrinks with the zoom.
    const RECT box = windowBox();
    onWindow(dc, [&](DeviceContext& target) {
        selectShapeTools(target, view().scaled(penWidth));
        target.ellipse(box.left, box.top, box.right, box.bottom);
    });
}

// Burns at image scale with the unscaled pen width and imageBox, so the pixels written do not
// depend on the current view.
void AEllipse::DrawOnBitmap(Bitmap& bitmap) {
    settleBackMode();
    onBitmap(bitmap, [&](DeviceContext& dc) {
        selectShapeTools(dc, penWidth);
        const RECT b = imageBox();
        dc.ellipse(b.left, b.top, b.right, b.bottom);
    });
}

// The box and the point are both taken relative to the view's corner before the ellipse equation
// is applied.
bool AEllipse::ellipseHit(int32_t x, int32_t y, bool ring) const {
    const ViewTransform& v = view();
    const double t = boxTolerance();
    const double l = truncToInt((left - v.originX) * v.scale), tp = truncToInt((top - v.originY) * v.scale);
    const double r = truncToInt((double(left) + width - v.originX) * v.scale);
    const double b = truncToInt((double(top) + height - v.originY) * v.scale);
    const double px = double(x) - v.offsetX, py = double(y) - v.offsetY;
    // A box grown by the tolerance t rejects far points before any division is done.
    if (px < l - t || px > r + t || py < tp - t || py > b + t)
        return false;
    // Worked example: with l=0, r=100, tp=0, b=50 and t=3, a=50 and bb=25. The centre gives 0 for
    // both sums, so it misses when ring is set. The point X=50, Y=0 gives an outer sum of
    // 2500/2809, about 0.89, and an inner sum of 2500/2209, about 1.13, so it hits the ring.
    const double a = (r - l) / 2, bb = (b - tp) / 2;
    const double X = px - (l + a), Y = py - (tp + bb);
    const double outer = X * X / ((a + t) * (a + t)) + Y * Y / ((bb + t) * (bb + t));
    // Written as !(outer <= 1) so that a NaN sum, such as 0/0 from a zero-width box with zero
    // tolerance, counts as a miss.
    if (!(outer <= 1))
        return false;
    if (!ring)
        return true;
    // An inner ellipse that has shrunk away leaves the whole area to the ring.
    if (a - t <= 0 || bb - t <= 0)
        return true;
    return X * X / ((a - t) * (a - t)) + Y * Y / ((bb - t) * (bb - t)) >= 1;
}

void AEllipse::ContextMenu(int32_t x, int32_t y) {
    showContextMenu(Kind::Ellipse, x, y,
                    {{MenuId::LineDialog, "LineMenu"},
                     {MenuId::FillDialog, "Fill"},
                     {MenuId::ForegroundColor, "ForegroundColor"},
                     {MenuId::BackgroundColor, "BackgroundColor"}});
}

int32_t AEllipse::HitTest(int32_t x, int32_t y) {
    // Only backMode 1 with no hatch counts as hollow. Then only a point near the outline hits,
    // while HitInside always tests the whole area.
    const bool hollow = backMode == 1 && hatch == noHatch;
    return ellipseHit(x, y, hollow) ? 1 : 0;
}

int32_t AEllipse::HitInside(int32_t x, int32_t y) {
    return ellipseHit(x, y, false) ? 1 : 0;
}

void AEllipse::DrawRubberBand(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    inverted([&](DeviceContext& dc) { dc.ellipse(ax, ay, bx, by); });
}

// Four 10-pixel squares sit just outside the box corners, pushed out by half the pen width so they
// clear the stroke. They are computed in int64 and clamped, so left+width cannot overflow. For
// example, left=100, top=50, width=200, height=80 and penWidth 4 give handles[0]=(88,38,98,48) and
// handles[2]=(302,132,312,142).
void AEllipse::UpdateHandles() {
    const int64_t h = penWidth / 2;
    const int64_t L = left, T = top, R = int64_t(left) + width, B = int64_t(top) + height;
    auto rect = [](int64_t l, int64_t t, int64_t r, int64_t b) {
        return RECT{clampToInt(l), clampToInt(t), clampToInt(r), clampToInt(b)};
    };
    handles[0] = rect(L - h - 10, T - h - 10, L - h, T - h);
    handles[1] = rect(R + h, T - h - 10, R + h + 10, T - h);
    handles[2] = rect(R + h, B + h, R + h + 10, B + h + 10);
    handles[3] = rect(L - h - 10, B + h, L - h, B + h + 10);
}

} // namespace skrivo
