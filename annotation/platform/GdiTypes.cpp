// Helpers on the plain rectangle type.
#include "platform/GdiTypes.h"

#include <algorithm>

namespace skrivo {

// When a and b do not overlap, the answer is the all-zero rectangle rather than one with inverted
// edges.
RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (isEmpty(r))
        return RECT{0, 0, 0, 0};
    return r;
}

// Half-open: the left and top edges are inside and the right and bottom edges outside, so
// (r.right, y) is never contained.
bool contains(const RECT& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace skrivo
