// A line with an arrowhead at its tip.
#include "objects/APointer.h"

#include "objects/MenuTexts.h"

#include <algorithm>
#include <cmath>

namespace skrivo {

// Unlike the node kinds, this returns an object whatever readBody makes of the body.
std::unique_ptr<APointer> APointer::fromBody(const ViewState& state, std::string_view body) {
    auto pointer = std::make_unique<APointer>(state);
    pointer->readBody(Kind::Pointer, body);
    return pointer;
}

std::string APointer::ToText() {
    return lineText(Kind::Pointer);
}

// The shaft direction u and its normal (uy, −ux) place the barbs' base 3 pen widths back from the
// tip, with one pen width to each side. For example, (0,0) to (100,0) at pen 2 and scale 1 gives
// barbs at (94,−2) and (94,2).
std::pair<POINT, POINT> APointer::ArrowHead(POINT start, POINT tip, double scale) const {
    const double dx = double(tip.x) - start.x, dy = double(tip.y) - start.y;
    double length = std::hypot(dx, dy);
    // When start and tip coincide, u becomes zero and both barbs fall on the start point.
    if (length == 0)
        length = 1;
    const double ux = dx / length, uy = dy / length;
    const double nx = uy, ny = -ux;
    const double back = 3.0 * penWidth * scale, half = double(penWidth) * scale;
    const double bx = start.x + (length - back) * ux, by = start.y + (length - back) * uy;
    return {POINT{truncToInt(bx + half * nx), truncToInt(by + half * ny)},
            POINT{truncToInt(bx - half * nx), truncToInt(by - half * ny)}};
}

void APointer::drawShape(DeviceContext& dc, POINT start, POINT end, double scale) const {
    ALine::drawShape(dc, start, end, scale);
    // Both barbs start at the tip.
    const auto [barb1, barb2] = ArrowHead(start, end, scale);
    dc.moveTo(end.x, end.y);
    dc.lineTo(barb1.x, barb1.y);
    dc.moveTo(end.x, end.y);
    dc.lineTo(barb2.x, barb2.y);
}

void APointer::DrawRubberBand(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    // The barbs are computed from the window points themselves, scaled by the view, exactly as
    // Draw would place them.
    const std::pair<POINT, POINT> barbs = ArrowHead(POINT{ax, ay}, POINT{bx, by}, view().scale);
    inverted([&](DeviceContext& dc) {
        dc.moveTo(ax, ay);
        dc.lineTo(bx, by);
        // Shaft and first barb form one path; moving back to the tip draws the second. Drawn
        // inverted, a repeat call with the same points erases the band.
        dc.lineTo(barbs.first.x, barbs.first.y);
        dc.moveTo(bx, by);
        dc.lineTo(barbs.second.x, barbs.second.y);
    });
}

RECT APointer::ScreenBounds(int32_t m) const {
    const ViewTransform& v = view();
    const POINT start{v.windowX(x1), v.windowY(y1)}, tip{v.windowX(x2), v.windowY(y2)};
    const auto [barb1, barb2] = ArrowHead(start, tip, v.scale);
    // Growing by pen width plus 12 at view scale, beyond the box of shaft and barbs, covers the
    // stroke thickness and the handle squares.
    const double grow = m + (double(penWidth) + 12) * v.scale;
    const int32_t minX = std::min({start.x, tip.x, barb1.x, barb2.x});
    const int32_t maxX = std::max({start.x, tip.x, barb1.x, barb2.x});
    const int32_t minY = std::min({start.y, tip.y, barb1.y, barb2.y});
    const int32_t maxY = std::max({start.y, tip.y, barb1.y, barb2.y});
    return RECT{truncToInt(minX - grow), truncToInt(minY - grow), truncToInt(maxX + grow),
                truncToInt(maxY + grow)};
}

void APointer::ContextMenu(int32_t x, int32_t y) {
    showContextMenu(Kind::Pointer, x, y,
                    {{MenuId::LineDialog, "LineMenu"}, {MenuId::ForegroundColor, "ForegroundColor"}});
}

} // namespace skrivo
