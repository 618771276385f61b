// The base of every annotation kind: the shared attributes, the virtual operations in slot order, and the
// geometry every kind shares (handle squares, tolerances, the point-to-segment test, invert drawing).
#pragma once

#include "drawing/DrawScopes.h"
#include "drawing/ShapeTools.h"
#include "objects/Kind.h"
#include "objects/ViewState.h"
#include "platform/Brush.h"
#include "platform/DeviceContext.h"
#include "platform/Pen.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace skrivo {

class PopupMenu;

class AObject {
public:
    static constexpr int32_t noHatch = ShapeTools::noHatch;
    static constexpr int32_t firstDrawTransparent = 200; // a background mode turned into 1 on first draw

    explicit AObject(const ViewState& state) : state_(state) { customColors.fill(0xFFFFFF); }
    virtual ~AObject() = default;
    AObject(const AObject&) = delete;
    AObject& operator=(const AObject&) = delete;

    // ---- the virtual interface, in slot order; window points are client coordinates of the host window ----
    // 0: invalidates (with erase) the window area of the object, its outline and handles, grown by margin.
    virtual void Invalidate(int32_t /*margin*/) {}
    // 1: draws through the view, clipped to the set's clip rectangle; null draws on the host window.
    virtual void Draw(DeviceContext* /*dc*/) {}
    // 2: burns the object into the bitmap in image coordinates (no view, no clipping).
    virtual void DrawOnBitmap(Bitmap& /*bitmap*/) {}
    // 3-5: interactive creation.
    virtual void BeginCreate(int32_t /*x*/, int32_t /*y*/) {}
    virtual void DragCreate(int32_t /*x*/, int32_t /*y*/) {}
    virtual void EndCreate(int32_t /*x*/, int32_t /*y*/) {}
    // 6-8: moving.
    virtual void BeginMove(int32_t /*x*/, int32_t /*y*/) {}
    virtual void DragMove(int32_t /*x*/, int32_t /*y*/) {}
    virtual void EndMove(int32_t /*x*/, int32_t /*y*/) {}
    // 9-11: resizing on a handle (1 to handleCount).
    virtual void BeginResize(int32_t /*x*/, int32_t /*y*/, int32_t /*handle*/) {}
    virtual void DragResize(int32_t /*x*/, int32_t /*y*/) {}
    virtual void EndResize(int32_t /*x*/, int32_t /*y*/) {}
    // 12: 1 when a click at the point selects the object.
    virtual int32_t HitTest(int32_t /*x*/, int32_t /*y*/) { return 0; }
    // 13: 1 when the point lies on or in the object.
    virtual int32_t HitInside(int32_t /*x*/, int32_t /*y*/) { return 0; }
    // 14: the outline in invert mode between two window corners; drawing it twice restores the window.
    virtual void DrawRubberBand(int32_t /*x0*/, int32_t /*y0*/, int32_t /*x1*/, int32_t /*y1*/) {}
    // 15: recomputes handles from the geometry.
    virtual void UpdateHandles() {}
    // 16: the kind's context menu at the point.
    virtual void ContextMenu(int32_t /*x*/, int32_t /*y*/) {}
    // 17: reserved.
    virtual int32_t CursorHint() { return 0; }
    // 18: a kind-specific menu command.
    virtual void Command(int32_t /*id*/) {}
    // 19: the object's text (labels and notes).
    virtual std::string GetText() { return {}; }
    // 20: node handles of shape editing, in invert mode, on dc (null: on the host window).
    virtual void DrawNodeHandles(DeviceContext* /*dc*/) {}
    // 21: replaces the object's text with a copy.
    virtual void SetText(std::string_view /*text*/) {}
    // 22: "Delete Node" (onNode 1) or "Add Node" (onNode 0).
    virtual void NodeMenu(int32_t /*x*/, int32_t /*y*/, int32_t /*onNode*/) {}
    // 23, 24: node and segment under the point (remembered for the following operation).
    virtual int32_t HitNode(int32_t /*x*/, int32_t /*y*/) { return 0; }
    virtual int32_t HitSegment(int32_t /*x*/, int32_t /*y*/) { return 0; }
    // 25: bounding box from the nodes.
    virtual void UpdateBounds() {}
    // 26-28: dragging one node.
    virtual void BeginNodeDrag(int32_t /*x*/, int32_t /*y*/) {}
    virtual void DragNode(int32_t /*x*/, int32_t /*y*/) {}
    virtual void EndNodeDrag(int32_t /*x*/, int32_t /*y*/) {}
    // 29: the two segments meeting at the dragged node and its handle, in invert mode.
    virtual void DrawNodeRubberBand() {}
    // 30: the record line of the text format without line feed; empty when the object has none.
    virtual std::string ToText() { return {}; }

    // ---- shared commands ----
    // The colour dialog on the host window; on OK the colour is stored, the handles erased and the object
    // invalidated. Cancel changes nothing.
    void chooseForeColor();
    void chooseBackColor();
    // Line-style and fill-style dialog results; nothing happens when the values are unchanged.
    void setPen(int32_t style, int32_t width);
    void setFill(int32_t mode, int32_t hatchStyle);

    // ---- handles ----
    // The 10 x 10 window square of handle i (0-based) around its converted centre; right and bottom
    // exclusive for drawing.
    RECT handleSquare(int32_t i) const;
    // Inverts the handle squares on dc (null: on the host window), clipped to the set's clip rectangle.
    void drawHandles(DeviceContext* dc = nullptr) const;
    // 1 to handleCount for the first square holding the point (bounds inclusive), 0 for none.
    int32_t handleAt(int32_t x, int32_t y) const;

    // ---- shared geometry ----
    // Point-to-segment test: P and Q in image coordinates, the mouse in window coordinates. foot (when
    // given) receives the foot of the perpendicular, relative to the view's corner, whatever the answer.
    struct Foot {
        double x = 0;
        double y = 0;
    };
    bool segmentHit(int32_t px, int32_t py, int32_t qx, int32_t qy, int32_t mouseX, int32_t mouseY,
                    int32_t tolerance, Foot* foot = nullptr) const;
    int32_t boxTolerance() const { return truncToInt(view().scale * penWidth * 0.5 + 3); }
    int32_t lineTolerance() const { return truncToInt(view().scale * penWidth * 0.5 + 6); }

    const ViewState& state() const { return state_; }
    const ViewTransform& view() const { return state_.view; }

    // ---- fields, in this order ----
    int32_t activeHandle = 0;
    int32_t handleCount = 4;
    std::array<RECT, 4> handles{};
    int32_t creating = 0;
    COLORREF foreColor = 0;
    std::array<COLORREF, 16> customColors{};
    int32_t penWidth = 1;
    int32_t penStyle = 0;
    int32_t backMode = 1;
    int32_t hatch = noHatch;
    COLORREF backColor = 0xFFFFFF;
    uint8_t iconic = 0;

protected:
    // The drawing tools of the object's shape by the brush rule (drawing/ShapeTools).
    ShapeTools shapeTools() const { return ShapeTools{foreColor, backColor, penStyle, backMode, hatch}; }
    Brush fillBrush() const { return shapeTools().fillBrush(); }
    Pen outlinePen(int32_t width) const { return shapeTools().outlinePen(width); }
    bool opaque() const { return backMode == 2; }
    void selectShapeTools(DeviceContext& dc, int32_t width) const { shapeTools().select(dc, width); }
    // Runs draw on dc, or on a context of the host window when dc is null, with the state saved and the clip
    // set to the set's clip rectangle.
    template <typename F>
    void onWindow(DeviceContext* dc, F draw) const {
        DrawScopes::onWindow(state_.window, state_.clip, dc, draw);
    }
    // Runs draw on a memory context holding the bitmap.
    template <typename F>
    static void onBitmap(Bitmap& bitmap, F draw) {
        DrawScopes::onBitmap(bitmap, draw);
    }
    // Runs draw on a context of the host window set up for invert drawing: invert raster mode, solid pen of
    // width trunc(s * penWidth), hollow brush, transparent background, clipped.
    // dc: draws there instead (node handles during a repaint).
    template <typename F>
    void inverted(F draw, DeviceContext* dc = nullptr) const {
        DrawScopes::inverted(state_.window, state_.clip, view().scaled(penWidth), dc, draw);
    }
    void invalidateWindowRect(const RECT& r, bool erase) const;
    static RECT grown(const RECT& r, int32_t by) {
        return RECT{clampToInt(int64_t(r.left) - by), clampToInt(int64_t(r.top) - by),
                    clampToInt(int64_t(r.right) + by), clampToInt(int64_t(r.bottom) + by)};
    }
    bool chooseColor(COLORREF& color);

    // Shows a popup menu at the window point (tracked on the screen; the host delivers the choice to
    // MenuMsg).
    void showMenu(const PopupMenu& menu, int32_t x, int32_t y) const;
    // The context menu most kinds share: (Edit Shape, separator,) Delete, separator, Bring To Front, Send To
    // Back, separator, and the kind's properties submenu with the given items (id, text key).
    struct MenuEntry {
        int32_t id;
        const char* key;
    };
    void showContextMenu(Kind kind, int32_t x, int32_t y, std::initializer_list<MenuEntry> properties,
                         bool editShape = false) const;

private:
    const ViewState& state_;
};

} // namespace skrivo
