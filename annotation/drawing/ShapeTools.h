// The drawing tools of a shape by the brush rule: the fill hatched in the foreground colour when a hatch is
// set, else hollow (transparent) or solid; the outline in the pen style and foreground colour; the
// background mode and colour that show between hatch lines and dashes.
#pragma once

#include "platform/Brush.h"
#include "platform/DeviceContext.h"
#include "platform/Pen.h"

#include <cstdint>

namespace skrivo {

struct ShapeTools {
    static constexpr int32_t noHatch = 100;

    COLORREF foreColor = 0;
    COLORREF backColor = 0xFFFFFF;
    int32_t penStyle = 0;
    int32_t backMode = 1;
    int32_t hatch = noHatch;

    bool opaque() const { return backMode == 2; }
    Brush fillBrush() const;
    Pen outlinePen(int32_t width) const;
    // Sets pen (of the given device width), brush, background mode and colour on dc.
    void select(DeviceContext& dc, int32_t width) const;
};

} // namespace skrivo
