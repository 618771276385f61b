// The drawing tools of a shape by the brush rule.
#include "drawing/ShapeTools.h"

namespace skrivo {

Brush ShapeTools::fillBrush() const {
    if (hatch != noHatch)
        return Brush::hatchedOrSolid(hatch, foreColor);
    return opaque() ? Brush::solid(foreColor) : Brush::hollow();
}

Pen ShapeTools::outlinePen(int32_t width) const {
    return Pen{Pen::styleFrom(penStyle), width, foreColor};
}

void ShapeTools::select(DeviceContext& dc, int32_t width) const {
    dc.selectBrush(fillBrush());
    dc.selectPen(outlinePen(width));
    dc.setBkMode(opaque() ? BackgroundMode::Opaque : BackgroundMode::Transparent);
    dc.setBkColor(backColor);
}

} // namespace skrivo
