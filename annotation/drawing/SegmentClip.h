// Cuts a line segment in window coordinates to the part that drawing can ever need. Window coordinates of
// objects far out in the 32-bit image range, or seen at a large scale, do not fit 32 bits; pinning each end
// to the range would turn the segment, so it is cut where it leaves a box far larger than any window
// instead, and keeps its direction.
#pragma once

#include <vector>

namespace skrivo {

class SegmentClip {
public:
    // Half the side of the box, centred on the window's corner.
    static constexpr double reach = double(1 << 24);

    static bool inReach(double x, double y) { return x >= -reach && x <= reach && y >= -reach && y <= reach; }
    // Cuts (x0, y0)-(x1, y1) to the box; false when no part of it lies inside. Ends inside stay exactly
    // as they were.
    static bool toReach(double& x0, double& y0, double& x1, double& y1);

    struct Point {
        double x, y;
    };
    // Cuts a closed polygon to the box (Sutherland and Hodgman): the part inside, with new corners on the
    // box's edges; fewer than three points when nothing of it lies inside.
    static std::vector<Point> polygonToReach(const std::vector<Point>& polygon);
};

} // namespace skrivo
