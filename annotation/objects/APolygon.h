// The closed, fillable shape through a list of nodes: drawn and filled by the brush rule (alternate filling
// of self-intersections), hit inside when filled, edited on its closing segment too.
#pragma once

#include "objects/APolyline.h"

namespace skrivo {

class APolygon : public APolyline {
public:
    explicit APolygon(const ViewState& state) : APolyline(state) {}
    static std::unique_ptr<APolygon> fromBody(const ViewState& state, std::string_view body);

    void Draw(DeviceContext* dc) override;
    void DrawOnBitmap(Bitmap& bitmap) override;
    void EndCreate(int32_t x, int32_t y) override;
    int32_t HitTest(int32_t x, int32_t y) override;
    int32_t HitInside(int32_t x, int32_t y) override;
    void ContextMenu(int32_t x, int32_t y) override;
    void Command(int32_t id) override;
    std::string ToText() override;

protected:
    bool closed() const override { return true; }
    const char* shapeTitle() const override { return "Polygon"; }
    void drawShape(DeviceContext& dc, const std::vector<POINT>& pts) const override;
    void selectTools(DeviceContext& dc, int32_t width) const override;
};

} // namespace skrivo
