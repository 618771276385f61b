// An open chain of straight segments through a list of nodes.
#include "objects/APolyline.h"

#include "drawing/SegmentClip.h"
#include "objects/KindDialogs.h"
#include "objects/MenuTexts.h"
#include "objects/RecordFormat.h"
#include "platform/HostWindow.h"
#include "platform/PopupMenu.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skrivo {

namespace {

// Where the one-pixel segment that draws a single node ends: the next pixel, or the one before at the very
// end of the range (where the next would wrap round to the other end and draw a bar across everything).
int32_t pointEnd(int32_t x) {
    return x < std::numeric_limits<int32_t>::max() ? x + 1 : x - 1;
}

// Each node item in a record starts with this character, which readNodes searches for.
constexpr char bel = '\a';

} // namespace

std::unique_ptr<APolyline> APolyline::fromBody(const ViewState& state, std::string_view body) {
    auto p = std::make_unique<APolyline>(state);
    int32_t count = 0;
    size_t used = 0;
    // used reports where the header fields stop, which is where the node items begin.
    RecordFormats::read(Kind::Polyline, body, {&count, &p->penWidth, &p->penStyle, &p->foreColor}, &used);
    if (!p->readNodes(body.substr(used), count))
        return nullptr;
    return p;
}

// For example, (12, −3) appends BEL, " 12 -3 " to the record.
void APolyline::appendNodeItem(std::string& out, int32_t x, int32_t y) {
    out.push_back(bel);
    out.push_back(' ');
    RecordFormats::appendDecimal(out, x);
    out.push_back(' ');
    RecordFormats::appendDecimal(out, y);
    out.push_back(' ');
}

// At most count items are read; reading stops early at a missing marker or an unreadable pair,
// keeping the nodes read so far. Items beyond count are ignored.
bool APolyline::readNodes(std::string_view items, int32_t count) {
    size_t pos = 0;
    for (int32_t i = 0; i < count; ++i) {
        const size_t item = items.find(bel, pos);
        if (item == std::string_view::npos)
            break;
        int32_t x = 0, y = 0;
        size_t used = 0;
        if (RecordFormats::scan("%ld %ld", items.substr(item + 1), {&x, &y}, &used) < 2)
            break;
        nodes.append(x, y);
        // The next search starts after the characters this pair consumed, so digits are never
        // mistaken for a marker.
        pos = item + 1 + used;
    }
    // No node means the record is useless; fromBody then returns nullptr. Otherwise bounds come
    // first, since handles are derived from them.
    if (nodes.count() == 0)
        return false;
    UpdateBounds();
    UpdateHandles();
    return true;
}

void APolyline::appendNodeItems(std::string& out) const {
    for (const List::Point& p : points())
        appendNodeItem(out, p.x, p.y);
}

std::string APolyline::ToText() {
    std::string out = RecordFormats::write(
        Kind::Polyline, {nodes.count(), penWidth, penStyle, RecordFormats::Hex{foreColor}});
    appendNodeItems(out);
    return out;
}

// A copy in list order, so callers can compute on it while the list itself is edited.
std::vector<List::Point> APolyline::points() const {
    std::vector<List::Point> out;
    out.reserve(size_t(nodes.count()));
    for (const List::Node* n = nodes.first(); n; n = n->next)
        out.push_back(*n->point);
    return out;
}

// Only as many nodes as both sides have are written, in order; nodes without an entry keep their
// values.
void APolyline::setPoints(const std::vector<List::Point>& pts) {
    size_t i = 0;
    for (List::Node* n = nodes.first(); n && i < pts.size(); n = n->next)
        *n->point = pts[i++];
}

// The list cursor is stepped from the first node, so this is linear in index; any negative index,
// including the −1 of no hit, fails.
bool APolyline::cursorTo(int32_t index) {
    if (index < 0 || index >= nodes.count())
        return false;
    nodes.toFirst();
    for (int32_t i = 0; i < index; ++i)
        nodes.step();
    return true;
}

List::Point APolyline::imagePoint(int32_t x, int32_t y) const {
    return List::Point{view().imageX(x), view().imageY(y)};
}

POINT APolyline::windowPoint(const List::Point& p) const {
    return POINT{view().windowX(p.x), view().windowY(p.y)};
}

std::vector<POINT> APolyline::windowPoints(const std::vector<List::Point>& pts) const {
    std::vector<POINT> out;
    out.reserve(pts.size());
    for (const List::Point& p : pts)
        out.push_back(windowPoint(p));
    return out;
}

// No view conversion: these are image coordinates for burning into the bitmap.
std::vector<POINT> APolyline::imagePoints(const std::vector<List::Point>& pts) {
    std::vector<POINT> out;
    out.reserve(pts.size());
    for (const List::Point& p : pts)
        out.push_back(POINT{p.x, p.y});
    return out;
}

// ---- drawing ----

void APolyline::selectTools(DeviceContext& dc, int32_t width) const {
    // Only the pen is selected for an open chain; closed kinds override to add the fill brush.
    dc.selectPen(outlinePen(width));
}

void APolyline::drawShape(DeviceContext& dc, const std::vector<POINT>& pts) const {
    if (pts.size() == 1) {
        // A single node is a segment from the node to itself: a point.
        dc.moveTo(pts[0].x, pts[0].y);
        dc.lineTo(pointEnd(pts[0].x), pts[0].y);
        return;
    }
    // Two or more points are drawn as one connected path; an empty list reaches this call with a
    // count of 0.
    dc.polyline(pts.data(), int32_t(pts.size()));
}

void APolyline::Draw(DeviceContext* dc) {
    const std::vector<List::Point> nodesNow = points();
    const ViewTransform& v = view();
    // Every node's floating window position must be within SegmentClip's reach for the plain
    // integer path at the end to be taken.
    const bool inReach = std::all_of(nodesNow.begin(), nodesNow.end(), [&](const List::Point& p) {
        return SegmentClip::inReach(v.windowXf(p.x), v.windowYf(p.y));
    });
    if (!inReach && closed()) {
        // A filled shape is cut as a whole: the part that can be seen keeps its edges' directions.
        std::vector<SegmentClip::Point> corners;
        for (const List::Point& p : nodesNow)
            corners.push_back({v.windowXf(p.x), v.windowYf(p.y)});
        corners = SegmentClip::polygonToReach(corners);
        // Fewer than 3 corners left after the cut mean no area can be seen, so nothing is drawn.
        if (corners.size() < 3)
            return;
        std::vector<POINT> pts;
        for (const SegmentClip::Point& c : corners)
            pts.push_back(POINT{truncToInt(c.x), truncToInt(c.y)});
        onWindow(dc, [&](DeviceContext& target) {
            selectTools(target, v.scaled(penWidth));
            drawShape(target, pts);
        });
        return;
    }
    if (!inReach && nodesNow.size() >= 2) {
        // Nodes beyond any window: each segment is cut to what can be seen, so that it keeps its direction.
        onWindow(dc, [&](DeviceContext& target) {
            selectTools(target, v.scaled(penWidth));
            for (size_t i = 0; i + 1 < nodesNow.size(); ++i) {
                double ax = v.windowXf(nodesNow[i].x), ay = v.windowYf(nodesNow[i].y);
                double bx = v.windowXf(nodesNow[i + 1].x), by = v.windowYf(nodesNow[i + 1].y);
                // A segment with no part within reach is skipped; the others are drawn from their
                // cut ends.
                if (!SegmentClip::toReach(ax, ay, bx, by))
                    continue;
                target.moveTo(truncToInt(ax), truncToInt(ay));
                target.lineTo(truncToInt(bx), truncToInt(by));
            }
        });
        return;
    }
    // This path also takes a lone node, in reach or not.
    const std::vector<POINT> pts = windowPoints(nodesNow);
    onWindow(dc, [&](DeviceContext& target) {
        selectTools(target, view().scaled(penWidth));
        drawShape(target, pts);
    });
}

void APolyline::DrawOnBitmap(Bitmap& bitmap) {
    // At the image's own scale, whatever the view shows at the moment.
    const std::vector<POINT> pts = imagePoints(points());
    onBitmap(bitmap, [&](DeviceContext& dc) {
        // The pen width is used unscaled, to match image coordinates.
        selectTools(dc, penWidth);
        drawShape(dc, pts);
    });
}

void APolyline::DrawRubberBand(int32_t, int32_t, int32_t, int32_t) {
    // The arguments are ignored: the band is always the snapshot being moved or resized, so it
    // must be set before this is called. Each Begin/Drag/End step draws it in pairs so the
    // inversions cancel.
    const std::vector<POINT> pts = windowPoints(snapshot);
    if (pts.empty())
        return;
    inverted([&](DeviceContext& dc) {
        if (pts.size() == 1) {
            // A single node is a segment to itself: a point, inverted like every band.
            dc.moveTo(pts[0].x, pts[0].y);
            dc.lineTo(pointEnd(pts[0].x), pts[0].y);
        } else if (closed() && pts.size() >= 3) {
            dc.polygon(pts.data(), int32_t(pts.size()));
        } else {
            dc.polyline(pts.data(), int32_t(pts.size()));
        }
    });
}

// ---- creation ----

void APolyline::drawCreationSegment() {
    // workX and workY are relative to the view's corner, so the offset is added back to reach
    // window pixels.
    if (!nodes.last())
        return;
    const ViewTransform& v = view();
    const POINT from = windowPoint(*nodes.last()->point);
    const POINT to{truncToInt(v.offsetX + workX), truncToInt(v.offsetY + workY)};
    inverted([&](DeviceContext& dc) {
        dc.moveTo(from.x, from.y);
        dc.lineTo(to.x, to.y);
    });
}

void APolyline::BeginCreate(int32_t x, int32_t y) {
    // At maxNodes a click is ignored entirely and no node is added.
    if (nodes.count() >= maxNodes)
        return;
    // The rubber segment to this click goes first: the new segment is drawn for real in its place.
    if (creating)
        drawCreationSegment();
    creating = 1;
    // The working point starts on the click itself, so the segment DragCreate first erases runs
    // from the new node to that same point.
    workX = double(x) - view().offsetX;
    workY = double(y) - view().offsetY;
    const List::Point p = imagePoint(x, y);
    nodes.append(p.x, p.y);
    const std::vector<POINT> pts = windowPoints(points());
    // The base versions are called explicitly, so a polygon shows as an open chain while its nodes
    // are being placed.
    onWindow(nullptr, [&](DeviceContext& dc) {
        APolyline::selectTools(dc, view().scaled(penWidth));
        APolyline::drawShape(dc, pts);
    });
}

void APolyline::DragCreate(int32_t x, int32_t y) {
    if (!creating)
        return;
    // Erase at the old working point, move it, draw at the new one; outside creation this does
    // nothing.
    drawCreationSegment();
    workX = double(x) - view().offsetX;
    workY = double(y) - view().offsetY;
    drawCreationSegment();
}

void APolyline::EndCreate(int32_t, int32_t) {
    if (creating)
        drawCreationSegment(); // the pending rubber segment is not part of the shape
    creating = 0;
    // Bounds first, since the handles are placed from them.
    UpdateBounds();
    UpdateHandles();
}

// ---- bounds, handles, hit tests ----

void APolyline::UpdateBounds() {
    const std::vector<List::Point> pts = points();
    // An empty list leaves the previous bounds as they were.
    if (pts.empty())
        return;
    minX = maxX = pts[0].x;
    minY = maxY = pts[0].y;
    for (const List::Point& p : pts) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
}

void APolyline::UpdateHandles() {
    // The four image-space squares sit outside the bounds' corners (top-left, top-right,
    // bottom-right, bottom-left), 2 beyond half the pen. For example, minX 100, minY 50 and pen 4
    // give handle 0 as (86,36)-(96,46). The sums are made in 64 bits and then clamped.
    const int64_t h = penWidth / 2;
    const int64_t L = minX, T = minY, R = maxX, B = maxY;
    auto rect = [](int64_t l, int64_t t, int64_t r, int64_t b) {
        return RECT{clampToInt(l), clampToInt(t), clampToInt(r), clampToInt(b)};
    };
    handles[0] = rect(L - h - 12, T - h - 12, L - h - 2, T - h - 2);
    handles[1] = rect(R + h + 2, T - h - 12, R + h + 12, T - h - 2);
    handles[2] = rect(R + h + 2, B + h + 2, R + h + 12, B + h + 12);
    handles[3] = rect(L - h - 12, B + h + 2, L - h - 2, B + h + 12);
}

RECT APolyline::ScreenBounds(int32_t m) const {
    const ViewTransform& v = view();
    // The growth is in image units before scaling, so the margin grows with the view; penWidth / 2
    // is integer division.
    const double grow = 12.0 + penWidth / 2 + m;
    return RECT{truncToInt((minX - double(v.originX) - grow) * v.scale + v.offsetX),
                truncToInt((minY - double(v.originY) - grow) * v.scale + v.offsetY),
                truncToInt((maxX - double(v.originX) + grow) * v.scale + v.offsetX),
                truncToInt((maxY - double(v.originY) + grow) * v.scale + v.offsetY)};
}

void APolyline::Invalidate(int32_t margin) {
    // A further 10 window pixels are added, and the area is erased before it is repainted.
    invalidateWindowRect(grown(ScreenBounds(margin), 10), true);
}

// An open chain has no closing segment; a lone node is tested as a segment of zero length.
int32_t APolyline::HitTest(int32_t x, int32_t y) {
    const std::vector<List::Point> pts = points();
    const int32_t t = lineTolerance();
    if (pts.size() == 1)
        return segmentHit(pts[0].x, pts[0].y, pts[0].x, pts[0].y, x, y, t) ? 1 : 0;
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        if (segmentHit(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, x, y, t))
            return 1;
    return 0;
}

int32_t APolyline::HitNode(int32_t x, int32_t y) {
    const ViewTransform& v = view();
    // Each node's hit box is a square of side (pen + 10) × scale; for example, pen 2 at scale 1
    // accepts up to 6 pixels either way. The first node in list order wins.
    const double half = (penWidth + 10.0) * v.scale * 0.5;
    const double px = double(x) - v.offsetX, py = double(y) - v.offsetY;
    int32_t i = 0;
    for (const List::Point& p : points()) {
        const double nx = truncToInt((double(p.x) - v.originX) * v.scale);
        const double ny = truncToInt((double(p.y) - v.originY) * v.scale);
        if (std::fabs(px - nx) <= half && std::fabs(py - ny) <= half) {
            // Remembered for a following Delete Node or node drag; −1 marks a miss.
            nodeIndex = i;
            return 1;
        }
        ++i;
    }
    nodeIndex = -1;
    return 0;
}

bool APolyline::segmentAt(const std::vector<List::Point>& pts, size_t a, size_t b, int32_t x, int32_t y) {
    Foot foot;
    const bool hit = segmentHit(pts[a].x, pts[a].y, pts[b].x, pts[b].y, x, y, lineTolerance(), &foot);
    if (hit) {
        const ViewTransform& v = view();
        // The foot is converted back to image coordinates for addNode to insert there.
        footX = truncToInt(v.originX + foot.x / v.scale);
        footY = truncToInt(v.originY + foot.y / v.scale);
    }
    return hit;
}

int32_t APolyline::HitSegment(int32_t x, int32_t y) {
    const std::vector<List::Point> pts = points();
    for (size_t k = 0; k + 1 < pts.size(); ++k)
        if (segmentAt(pts, k, k + 1, x, y)) {
            // The segment's end node is recorded, so a new node is inserted before it; for
            // example, a hit on the segment from node 1 to node 2 gives 2.
            nodeIndex = int32_t(k + 1);
            return 1;
        }
    if (closed() && pts.size() >= 2 && segmentAt(pts, pts.size() - 1, 0, x, y)) {
        // The closing segment gets the node count, which addNode treats as appending after the
        // last node.
        nodeIndex = int32_t(pts.size());
        return 1;
    }
    nodeIndex = -1;
    return 0;
}

// ---- moving ----

void APolyline::BeginMove(int32_t x, int32_t y) {
    // The band works on a copy; the real nodes change only in EndMove.
    snapshot = points();
    anchorX = x - view().offsetX;
    anchorY = y - view().offsetY;
    workX = workY = 0;
    DrawRubberBand(0, 0, 0, 0);
}

void APolyline::DragMove(int32_t x, int32_t y) {
    const ViewTransform& v = view();
    DrawRubberBand(0, 0, 0, 0);
    // Each step is truncated before it is added: at scales above 1 slow drags leave the shape in place, and
    // the rubber band shows exactly that.
    const int32_t sx = truncToInt((x - v.offsetX - anchorX) / v.scale);
    const int32_t sy = truncToInt((y - v.offsetY - anchorY) / v.scale);
    for (List::Point& p : snapshot) {
        // The shifts saturate at the int32 range instead of wrapping.
        p.x = clampToInt(int64_t(p.x) + sx);
        p.y = clampToInt(int64_t(p.y) + sy);
    }
    anchorX = x - v.offsetX;
    anchorY = y - v.offsetY;
    DrawRubberBand(0, 0, 0, 0);
}

void APolyline::EndMove(int32_t x, int32_t y) {
    const ViewTransform& v = view();
    // The old window area is taken before the nodes move, so both the old and the new places are
    // repainted.
    const RECT old = ScreenBounds(0);
    DrawRubberBand(0, 0, 0, 0);
    // The step is only written back when the list still has as many nodes as the copy.
    if (snapshot.size() == size_t(nodes.count())) {
        const int32_t sx = truncToInt((x - v.offsetX - anchorX) / v.scale);
        const int32_t sy = truncToInt((y - v.offsetY - anchorY) / v.scale);
        for (List::Point& p : snapshot) {
            p.x = clampToInt(int64_t(p.x) + sx);
            p.y = clampToInt(int64_t(p.y) + sy);
        }
        setPoints(snapshot);
    }
    snapshot.clear();
    UpdateBounds();
    UpdateHandles();
    invalidateWindowRect(grown(old, 10), true);
    invalidateWindowRect(grown(ScreenBounds(0), 10), true);
}

// ---- resizing ----

void APolyline::scaleSnapshot() {
    // A flat side of zero extent is treated as 0.5 so the scale factors stay finite.
    const double W = maxX - minX == 0 ? 0.5 : double(maxX) - minX;
    const double H = maxY - minY == 0 ? 0.5 : double(maxY) - minY;
    // Scaling starts from the real nodes each time, not the snapshot, so the total displacement is
    // applied once.
    const std::vector<List::Point> pts = points();
    snapshot.resize(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        const double x = pts[i].x, y = pts[i].y;
        const bool left = activeHandle == 1 || activeHandle == 4;
        const bool top = activeHandle == 1 || activeHandle == 2;
        // A left handle (1 or 4) keeps maxX fixed; otherwise minX stays fixed. For example, minX
        // 0, maxX 100 and workX 50 on handle 2 move x 100 to 150 and x 50 to 75.
        const double nx = left ? maxX - (maxX - x) * (W - workX) / W : minX + (x - minX) * (W + workX) / W;
        const double ny = top ? maxY - (maxY - y) * (H - workY) / H : minY + (y - minY) * (H + workY) / H;
        snapshot[i] = List::Point{truncToInt(nx), truncToInt(ny)};
    }
}

void APolyline::resizeStep(int32_t x, int32_t y) {
    // The anchor stays at the start point: the displacement is the whole way so far.
    const ViewTransform& v = view();
    // anchorX is not advanced, so workX is the full image displacement since BeginResize.
    workX = (x - v.offsetX - anchorX) / v.scale;
    workY = (y - v.offsetY - anchorY) / v.scale;
    scaleSnapshot();
}

void APolyline::BeginResize(int32_t x, int32_t y, int32_t handle) {
    snapshot = points();
    anchorX = x - view().offsetX;
    anchorY = y - view().offsetY;
    // The handle (1 to 4) chooses which edges scaleSnapshot moves.
    activeHandle = handle;
    DrawRubberBand(0, 0, 0, 0);
}

void APolyline::DragResize(int32_t x, int32_t y) {
    DrawRubberBand(0, 0, 0, 0);
    resizeStep(x, y);
    DrawRubberBand(0, 0, 0, 0);
}

void APolyline::EndResize(int32_t x, int32_t y) {
    const RECT old = ScreenBounds(0);
    DrawRubberBand(0, 0, 0, 0);
    // The final mouse position is applied, then the scaled copy replaces the nodes.
    resizeStep(x, y);
    setPoints(snapshot);
    snapshot.clear();
    // The handle is cleared so a later scaleSnapshot does not keep using it.
    activeHandle = 0;
    UpdateBounds();
    UpdateHandles();
    invalidateWindowRect(grown(old, 10), true);
    invalidateWindowRect(grown(ScreenBounds(0), 10), true);
}

// ---- shape editing ----

void APolyline::DrawNodeHandles(DeviceContext* dc) {
    const std::vector<POINT> pts = windowPoints(points());
    // Each node gets a square of side (pen + 5) × scale centred on it, inverted, so a second call
    // removes the squares.
    const double side = (penWidth + 5.0) * view().scale;
    inverted(
        [&](DeviceContext& target) {
            for (const POINT& p : pts)
                target.rectangle(truncToInt(p.x - side / 2), truncToInt(p.y - side / 2),
                                 truncToInt(p.x + side / 2), truncToInt(p.y + side / 2));
        },
        dc);
}

void APolyline::DrawNodeRubberBand() {
    const std::vector<List::Point> pts = points();
    // Without a node from HitNode (−1 or out of range) nothing is drawn.
    if (nodeIndex < 0 || size_t(nodeIndex) >= pts.size())
        return;
    const ViewTransform& v = view();
    const size_t i = size_t(nodeIndex), n = pts.size();
    // The dragged node is shown at its image position plus the accumulated displacement, converted
    // to the window.
    const POINT moved{v.windowX(pts[i].x + workX), v.windowY(pts[i].y + workY)};
    // In a closed shape of 3 or more nodes the neighbours wrap: node 0's previous node is the last
    // one, and the last node's next is node 0.
    const bool ring = closed() && n >= 3;
    const double side = (penWidth + 5.0) * v.scale;
    inverted([&](DeviceContext& dc) {
        if (i > 0 || ring) {
            const POINT previous = windowPoint(pts[i > 0 ? i - 1 : n - 1]);
            dc.moveTo(previous.x, previous.y);
            dc.lineTo(moved.x, moved.y);
        }
        dc.rectangle(truncToInt(moved.x - side / 2), truncToInt(moved.y - side / 2),
                     truncToInt(moved.x + side / 2), truncToInt(moved.y + side / 2));
        if (i + 1 < n || ring) {
            const POINT next = windowPoint(pts[i + 1 < n ? i + 1 : 0]);
            dc.moveTo(moved.x, moved.y);
            dc.lineTo(next.x, next.y);
        }
    });
}

void APolyline::BeginNodeDrag(int32_t x, int32_t y) {
    anchorX = x - view().offsetX;
    anchorY = y - view().offsetY;
    // The displacement starts at zero and is built up in DragNode for the node chosen by HitNode.
    workX = workY = 0;
    DrawNodeRubberBand();
}

void APolyline::DragNode(int32_t x, int32_t y) {
    const ViewTransform& v = view();
    DrawNodeRubberBand();
    // Unlike DragMove, fractional image steps add up here, so slow drags at scales above 1 still
    // move the node.
    workX += (x - v.offsetX - anchorX) / v.scale;
    workY += (y - v.offsetY - anchorY) / v.scale;
    anchorX = x - v.offsetX;
    anchorY = y - v.offsetY;
    DrawNodeRubberBand();
}

void APolyline::EndNodeDrag(int32_t x, int32_t y) {
    const ViewTransform& v = view();
    DrawNodeRubberBand();
    workX += (x - v.offsetX - anchorX) / v.scale;
    workY += (y - v.offsetY - anchorY) / v.scale;
    // With no valid node nothing moves, but refresh still repaints.
    if (cursorTo(nodeIndex)) {
        List::Point& p = *nodes.current()->point;
        p = List::Point{truncToInt(p.x + workX), truncToInt(p.y + workY)};
    }
    workX = workY = 0;
    refresh();
}

void APolyline::refresh() {
    // The first Invalidate uses the old bounds and the second the new ones, so this order clears
    // both areas.
    Invalidate(0);
    UpdateBounds();
    UpdateHandles();
    Invalidate(0);
}

void APolyline::deleteNode() {
    if (nodeIndex < 0)
        return;
    // At least two nodes must remain: with fewer than 3 a message is shown and nothing is removed.
    if (nodes.count() < 3) {
        HostWindow(state().window).messageBox("Must be at least two nodes", shapeTitle(), SK_MB_OK);
    } else if (cursorTo(nodeIndex)) {
        nodes.removeAtCursor();
        refresh();
    }
    // Cleared in every case so a repeated command does nothing until the next hit.
    nodeIndex = -1;
}

void APolyline::addNode() {
    if (nodeIndex < 0)
        return;
    if (nodes.count() >= maxNodes) {
        HostWindow(state().window).messageBox("No more nodes can be added", shapeTitle(), SK_MB_OK);
    } else {
        // An index equal to the count comes only from a polygon's closing segment; appending puts
        // the foot between the last node and the first.
        if (nodeIndex >= nodes.count())
            nodes.append(footX, footY); // the closing segment of a polygon
        else if (cursorTo(nodeIndex))
            nodes.insertBeforeCursor(footX, footY);
        refresh();
    }
    // Cleared in every case, as in deleteNode.
    nodeIndex = -1;
}

void APolyline::NodeMenu(int32_t x, int32_t y, int32_t onNode) {
    PopupMenu menu;
    if (onNode)
        menu.addItem(MenuId::DeleteNode, MenuTexts::text("DeleteNode"));
    else
        menu.addItem(MenuId::AddNode, MenuTexts::text("AddNode"));
    showMenu(menu, x, y);
}

void APolyline::ContextMenu(int32_t x, int32_t y) {
    showContextMenu(Kind::Polyline, x, y,
                    {{MenuId::LineDialog, "LineMenu"}, {MenuId::ForegroundColor, "ForegroundColor"}}, true);
}

void APolyline::Command(int32_t id) {
    // Unknown ids are ignored; a polygon handles its fill and background commands before calling
    // this.
    switch (id) {
    case MenuId::LineDialog:
        if (state().dialogs)
            state().dialogs->lineStyle(*this);
        break;
    case MenuId::ForegroundColor:
        chooseForeColor();
        break;
    case MenuId::DeleteNode:
        deleteNode();
        break;
    case MenuId::AddNode:
        addNode();
        break;
    default:
        break;
    }
}

} // namespace skrivo
