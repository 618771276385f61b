// Cuts a segment to the box drawing can need (Liang and Barsky's parametric clipping).
#include "drawing/SegmentClip.h"

#include <algorithm>

namespace skrivo {

// Clips the segment x = x0 + t·dx (and likewise y) to the square from -reach to reach. For each
// edge, p is the movement toward the outside and q the distance inside. Edges the segment enters
// (p < 0) raise t0, and edges it leaves (p > 0) lower t1. It rejects the segment once t0 would
// pass t1. Example with reach 10 and (0,0)–(20,0): edge 1 gives p 20, q 10, t 0.5, so x1 becomes
// 10.
bool SegmentClip::toReach(double& x0, double& y0, double& x1, double& y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + reach, reach - x0, y0 + reach, reach - y0};
    double t0 = 0, t1 = 1;
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false; // parallel to this edge and outside it
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > t1)
                return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0)
                return false;
            t1 = std::min(t1, t);
        }
    }
    // The start point is kept because x0 and y0 may be overwritten before x1 and y1 are computed
    // from it.
    const double sx = x0, sy = y0;
    if (t0 > 0) {
        x0 = sx + t0 * dx;
        y0 = sy + t0 * dy;
    }
    if (t1 < 1) {
        x1 = sx + t1 * dx;
        y1 = sy + t1 * dy;
    }
    return true;
}

// Clips the polygon against the four half-planes one after another. For each vertex it adds the
// crossing point when the edge from the previous vertex changes sides, then adds the vertex itself
// if it lies inside. An empty polygon never enters the loop, so the modulo is never taken by zero.
std::vector<SegmentClip::Point> SegmentClip::polygonToReach(const std::vector<Point>& polygon) {
    // One edge of the box at a time: axis 0 is x, 1 is y; side -1 keeps values above -reach, +1 below reach.
    auto inside = [](const Point& p, int axis, int side) {
        const double v = axis == 0 ? p.x : p.y;
        return side < 0 ? v >= -reach : v <= reach;
    };
    auto crossing = [](const Point& a, const Point& b, int axis, int side) {
        const double edge = side < 0 ? -reach : reach;
        const double av = axis == 0 ? a.x : a.y, bv = axis == 0 ? b.x : b.y;
        // Only called when exactly one end is inside, so av and bv differ and the division is
        // never by zero.
        const double t = (edge - av) / (bv - av);
        return axis == 0 ? Point{edge, a.y + t * (b.y - a.y)} : Point{a.x + t * (b.x - a.x), edge};
    };
    std::vector<Point> out = polygon;
    for (int axis = 0; axis < 2; ++axis)
        for (int side : {-1, 1}) {
            // The moved-from vector is cleared so that it starts from a known empty state before
            // the next edge fills it.
            const std::vector<Point> in = std::move(out);
            out.clear();
            for (size_t i = 0; i < in.size(); ++i) {
                const Point& current = in[i];
                const Point& previous = in[(i + in.size() - 1) % in.size()];
                const bool currentIn = inside(current, axis, side), previousIn = inside(previous, axis, side);
                if (currentIn != previousIn)
                    out.push_back(crossing(previous, current, axis, side));
                if (currentIn)
                    out.push_back(current);
            }
        }
    return out;
}

} // namespace skrivo
