// The closed, fillable shape through a list of nodes.
#include "objects/APolygon.h"

#include "objects/KindDialogs.h"
#include "objects/MenuTexts.h"
#include "objects/RecordFormat.h"

namespace skrivo {

// The count only caps how many node items are read; nullptr means no node at all could be read
// from the body.
std::unique_ptr<APolygon> APolygon::fromBody(const ViewState& state, std::string_view body) {
    auto p = std::make_unique<APolygon>(state);
    int32_t count = 0;
    size_t used = 0;
    RecordFormats::read(
        Kind::Polygon, body,
        {&count, &p->penWidth, &p->penStyle, &p->backMode, &p->hatch, &p->foreColor, &p->backColor}, &used);
    if (!p->readNodes(body.substr(used), count))
        return nullptr;
    return p;
}

std::string APolygon::ToText() {
    // The count is taken from the live node list, so it always matches the items appended after
    // it.
    std::string out =
        RecordFormats::write(Kind::Polygon, {nodes.count(), penWidth, penStyle, backMode, hatch,
                                             RecordFormats::Hex{foreColor}, RecordFormats::Hex{backColor}});
    appendNodeItems(out);
    return out;
}

void APolygon::selectTools(DeviceContext& dc, int32_t width) const {
    selectShapeTools(dc, width);
}

void APolygon::drawShape(DeviceContext& dc, const std::vector<POINT>& pts) const {
    // With fewer than two points there is no area; the base draws one node as a dot.
    if (pts.size() < 2) {
        APolyline::drawShape(dc, pts);
        return;
    }
    dc.polygon(pts.data(), int32_t(pts.size()));
}

void APolygon::Draw(DeviceContext* dc) {
    // The transparent-on-first-draw mode becomes plain 1 on the first draw, on screen or on a
    // bitmap, so later drawing and ToText see 1.
    if (backMode == firstDrawTransparent)
        backMode = 1;
    APolyline::Draw(dc);
}

void APolygon::DrawOnBitmap(Bitmap& bitmap) {
    if (backMode == firstDrawTransparent)
        backMode = 1;
    APolyline::DrawOnBitmap(bitmap);
}

void APolygon::EndCreate(int32_t x, int32_t y) {
    // During creation the nodes were drawn as an open chain, so the shape is redrawn to add the
    // closing segment and the fill.
    APolyline::EndCreate(x, y);
    Draw(nullptr);
}

int32_t APolygon::HitTest(int32_t x, int32_t y) {
    // Only transparent mode 1 with no hatch counts as unfilled; a hatch on a transparent
    // background still makes the inside hit.
    const bool filled = !(backMode == 1 && hatch == noHatch);
    const std::vector<List::Point> pts = points();
    // HitInside only falls back to HitTest below 3 points and this branch needs at least 3, so the
    // two never recurse into each other.
    if (filled && pts.size() >= 3)
        return HitInside(x, y);
    const int32_t t = lineTolerance();
    for (size_t i = 0; i < pts.size(); ++i) {
        const List::Point& a = pts[i];
        // The modulo makes the last segment run back to the first node; a single node is tested as
        // a segment to itself.
        const List::Point& b = pts[(i + 1) % pts.size()];
        if (segmentHit(a.x, a.y, b.x, b.y, x, y, t))
            return 1;
    }
    return 0;
}

int32_t APolygon::HitInside(int32_t x, int32_t y) {
    // Alternate filling: inside when a ray from the point crosses the outline an odd number of times, all
    // relative to the view's corner.
    const ViewTransform& v = view();
    const double px = double(x) - v.offsetX, py = double(y) - v.offsetY;
    const std::vector<List::Point> pts = points();
    if (pts.size() < 3)
        return HitTest(x, y);
    bool inside = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const double xi = truncToInt((double(pts[i].x) - v.originX) * v.scale);
        const double yi = truncToInt((double(pts[i].y) - v.originY) * v.scale);
        const double xj = truncToInt((double(pts[j].x) - v.originX) * v.scale);
        const double yj = truncToInt((double(pts[j].y) - v.originY) * v.scale);
        // An edge counts when exactly one end lies above the point's horizontal and the crossing
        // lies to its right; yi then differs from yj, so the division is defined.
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside ? 1 : 0;
}

void APolygon::ContextMenu(int32_t x, int32_t y) {
    showContextMenu(Kind::Polygon, x, y,
                    {{MenuId::LineDialog, "LineMenu"},
                     {MenuId::FillDialog, "Fill"},
                     {MenuId::ForegroundColor, "ForegroundColor"},
                     {MenuId::BackgroundColor, "BackgroundColor"}},
                    true);
}

void APolygon::Command(int32_t id) {
    if (id == MenuId::BackgroundColor)
        chooseBackColor();
    else if (id == MenuId::FillDialog) {
        // Without a dialog provider the fill command is ignored; all other ids go to the polyline.
        if (state().dialogs)
            state().dialogs->fillStyle(*this);
    } else
        APolyline::Command(id);
}

} // namespace skrivo
