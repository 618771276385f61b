// The ellipse inscribed in a box: its own drawing, ring-shaped hit test when hollow, handles touching the
// outline, and record.
#pragma once

#include "objects/ARectangle.h"

namespace skrivo {

class AEllipse : public ARectangle {
public:
    explicit AEllipse(const ViewState& state) : ARectangle(state) {}
    static std::unique_ptr<AEllipse> fromBody(const ViewState& state, std::string_view body);

    void Draw(DeviceContext* dc) override;
    void DrawOnBitmap(Bitmap& bitmap) override;
    int32_t HitTest(int32_t x, int32_t y) override;
    int32_t HitInside(int32_t x, int32_t y) override;
    void DrawRubberBand(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    void UpdateHandles() override;
    void ContextMenu(int32_t x, int32_t y) override;
    std::string ToText() override;

private:
    // The ellipse test on the point relative to the view's corner; ring: also outside the inner ellipse.
    bool ellipseHit(int32_t x, int32_t y, bool ring) const;
};

} // namespace skrivo
