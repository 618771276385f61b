// An open chain of straight segments through a list of nodes: created click by click (ended by the service
// on the right button), moved as a whole, resized by scaling about the opposite corner of its bounding box,
// and reshaped node by node. The base of the freehand stroke and the polygon.
#pragma once

#include "objects/AObject.h"
#include "objects/List.h"

#include <memory>
#include <vector>

namespace skrivo {

class APolyline : public AObject {
public:
    // The most nodes an object takes by creation, by program or by "Add Node"; more are refused. Records
    // that hold more (written elsewhere) are still read whole.
    static constexpr int32_t maxNodes = 16384;

    explicit APolyline(const ViewState& state) : AObject(state) {}
    // Built from a record body; null when the body has no node (a node kind never exists without one).
    static std::unique_ptr<APolyline> fromBody(const ViewState& state, std::string_view body);
    // A node item of the text format: BEL, blank, x, blank, y, blank.
    static void appendNodeItem(std::string& out, int32_t x, int32_t y);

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
    // The chain through the snapshot (the corner arguments are not used: the shape is not a box).
    void DrawRubberBand(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    void UpdateHandles() override;
    void ContextMenu(int32_t x, int32_t y) override;
    void Command(int32_t id) override;
    void DrawNodeHandles(DeviceContext* dc) override;
    void NodeMenu(int32_t x, int32_t y, int32_t onNode) override;
    int32_t HitNode(int32_t x, int32_t y) override;
    int32_t HitSegment(int32_t x, int32_t y) override;
    void UpdateBounds() override;
    void BeginNodeDrag(int32_t x, int32_t y) override;
    void DragNode(int32_t x, int32_t y) override;
    void EndNodeDrag(int32_t x, int32_t y) override;
    void DrawNodeRubberBand() override;
    std::string ToText() override;
    virtual RECT ScreenBounds(int32_t margin) const;

    // The nodes in order (a copy).
    std::vector<List::Point> points() const;

    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    int32_t anchorX = 0, anchorY = 0;
    int32_t nodeIndex = -1;
    int32_t footX = 0, footY = 0;
    List nodes;
    std::vector<List::Point> snapshot; // only between begin and end of a move or resize
    double workX = 0, workY = 0;

protected:
    // Appends the nodes of the node items (BEL, then x and y) up to count; false when none was read.
    bool readNodes(std::string_view items, int32_t count);
    void appendNodeItems(std::string& out) const;
    virtual bool closed() const { return false; }
    // Title of the node-count message box.
    virtual const char* shapeTitle() const { return "PolyLine"; }
    // The window or image positions of the given points.
    std::vector<POINT> windowPoints(const std::vector<List::Point>& pts) const;
    static std::vector<POINT> imagePoints(const std::vector<List::Point>& pts);
    // Draws the shape through the points with the current tools (a chain; the polygon: closed and filled).
    virtual void drawShape(DeviceContext& dc, const std::vector<POINT>& pts) const;
    virtual void selectTools(DeviceContext& dc, int32_t width) const;
    // The image position of a window point, and the window position of a node.
    List::Point imagePoint(int32_t x, int32_t y) const;
    POINT windowPoint(const List::Point& p) const;
    // The rubber segment of creation, from the last node to the working point.
    void drawCreationSegment();
    // Puts the cursor on the node with the index; false when there is none.
    bool cursorTo(int32_t index);
    void setPoints(const std::vector<List::Point>& pts);
    // The snapshot recomputed from the nodes for a resize by the displacement in workX, workY.
    void scaleSnapshot();
    void resizeStep(int32_t x, int32_t y);
    void refresh();
    void deleteNode();
    void addNode();
    // Whether the point lies on segment k (nodes k, k + 1, or the closing one); the foot is kept.
    bool segmentAt(const std::vector<List::Point>& pts, size_t a, size_t b, int32_t x, int32_t y);
};

} // namespace skrivo
