// The kind codes of the twelve annotation kinds: the values the set stores, the ids of the "New ..." menu
// items and the case labels of every switch on kinds.
#pragma once

#include <cstdint>

namespace skrivo {

enum class Kind : int32_t {
    None = 0,
    Rectangle = 1,
    Hilite = 2,
    Line = 3,
    Pointer = 4,
    Ellipse = 5,
    Polyline = 6,
    Freehand = 7,
    Polygon = 8,
    Image = 9,
    Label = 10,
    Notes = 11,
    Stamp = 12
};

constexpr int32_t kindCount = 12;

} // namespace skrivo
