// A straight line between two end points: created by dragging from the first to the second point, moved as
// a whole, resized by dragging either end point; two handles. The base of the pointer.
#pragma once

#include "objects/AObject.h"

#include <memory>

namespace skrivo {

class ALine : public AObject {
public:
    explicit ALine(const ViewState& state) : AObject(state) { handleCount = 2; }
    // Built from a record body; values the body lacks keep the constructor's defaults.
    static std::unique_ptr<ALine> fromBody(const ViewState& state, std::string_view body);

    void Invalidate(int32_t margin) override;
    void Draw(DeviceContext* dc) override;
    void DrawOnBitmap(Bitmap& bitmap) override;
    void BeginCreate(int32_t x, int32_t y) override;
    void DragCreate(int32_t x, int32_t y) override;
    void EndCreate(int32_t x, int32_t y) override;
    void BeginMove(int32_t x, int32_t y) override;
    void DragMove(int32_t x, int32_t y) override;
    void EndMove(int32_t x, int32_t y) override;
    void BeginResize(int32_t x, int32_t y, int32_t handle) override;
    void DragResize(int32_t x, int32_t y) override;
    void EndResize(int32_t x, int32_t y) override;
    int32_t HitTest(int32_t x, int32_t y) override;
    int32_t HitInside(int32_t x, int32_t y) override { return HitTest(x, y); }
    void DrawRubberBand(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    void UpdateHandles() override;
    void ContextMenu(int32_t x, int32_t y) override;
    void Command(int32_t id) override;
    std::string ToText() override;
    // 31: the window rectangle the object covers, grown by the margin.
    virtual RECT ScreenBounds(int32_t margin) const;

    int32_t x1 = 0, y1 = 0; // first end point (during creation: the start relative to the view's corner)
    int32_t x2 = 0, y2 = 0; // second end point; a pointer's tip
    int32_t anchorX = 0, anchorY = 0;
    // Working points: during creation the first is the mouse relative to the view's corner; during move and
    // resize both are the end points in image coordinates.
    double wx1 = 0, wy1 = 0, wx2 = 0, wy2 = 0;

protected:
    void readBody(Kind kind, std::string_view body);
    std::string lineText(Kind kind) const;
    // Draws the line (and what a kind adds to it) between two points on dc with the current pen.
    virtual void drawShape(DeviceContext& dc, POINT start, POINT end, double scale) const;
    // The rubber band through the working points.
    void bandWork();
    // Applies the displacement since the anchor to the working points: both (move) or the active one.
    void step(int32_t x, int32_t y, bool both);
    void finishDrag(int32_t x, int32_t y, bool both);
};

} // namespace skrivo
