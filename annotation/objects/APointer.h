// A line with an arrowhead (two barbs) at its second end point, the tip.
#pragma once

#include "objects/ALine.h"

namespace skrivo {

class APointer : public ALine {
public:
    explicit APointer(const ViewState& state) : ALine(state) {}
    static std::unique_ptr<APointer> fromBody(const ViewState& state, std::string_view body);

    void DrawRubberBand(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    void ContextMenu(int32_t x, int32_t y) override;
    std::string ToText() override;
    RECT ScreenBounds(int32_t margin) const override;
    // 32: the barbs of an arrow from start to tip: 3 pen widths back along the shaft, one to either side.
    std::pair<POINT, POINT> ArrowHead(POINT start, POINT tip, double scale) const;

protected:
    void drawShape(DeviceContext& dc, POINT start, POINT end, double scale) const override;
};

} // namespace skrivo
