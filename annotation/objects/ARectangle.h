// The box annotation and base of every kind whose geometry is a box: creation, moving and resizing of a box,
// its drawing, burning in, hit tests, handles and record.
#pragma once

#include "objects/AObject.h"
#include "objects/Kind.h"

#include <memory>

namespace skrivo {

class ARectangle : public AObject {
public:
    explicit ARectangle(const ViewState& state) : AObject(state) {}
    // Built from a record body; values the body lacks keep the constructor's defaults.
    static std::unique_ptr<ARectangle> fromBody(const ViewState& state, std::string_view body);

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
    int32_t HitInside(int32_t x, int32_t y) override;
    void DrawRubberBand(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    void UpdateHandles() override;
    void ContextMenu(int32_t x, int32_t y) override;
    void Command(int32_t id) override;
    std::string ToText() override;

    // The window rectangle of the box (left', top', right', bottom').
    RECT windowBox() const;
    // The window area Invalidate(margin) covers.
    RECT invalidationRect(int32_t margin) const;

    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t anchorX = 0;
    int32_t anchorY = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

protected:
    // Reads "box; pen width; pen style; mode; hatch; fore colour; back colour" by the kind's format.
    void readShapeBody(Kind kind, std::string_view body);
    std::string shapeText(Kind kind) const;
    // Turns the first-draw background mode into transparent.
    void settleBackMode();
    // The rubber band of the image-coordinate corners (ax, ay)-(bx, by).
    void bandImage(double ax, double ay, double bx, double by);
    // The box's rectangle on a bitmap context (image coordinates).
    RECT imageBox() const {
        return RECT{left, top, clampToInt(int64_t(left) + width), clampToInt(int64_t(top) + height)};
    }
    // Applies the displacement of a resize drag to the working corner of the active handle.
    void moveActiveCorner(int32_t x, int32_t y);
};

} // namespace skrivo
