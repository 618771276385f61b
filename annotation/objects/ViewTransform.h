// The view through which a set's objects are seen: scale, origin (image point at the view's corner) and
// offset (where that corner lies in the window). Every float-to-integer conversion truncates toward zero.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace skrivo {

// Truncates toward zero; values beyond the 32-bit range (and NaN, from a zero scale) are pinned so that no
// conversion is ever undefined.
inline int32_t truncToInt(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Pins a 64-bit sum of stored values into the 32-bit range (records may hold any 32-bit values).
inline int32_t clampToInt(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

struct ViewTransform {
    double scale = 1.0;
    int32_t originX = 0;
    int32_t originY = 0;
    uint16_t offsetX = 0;
    uint16_t offsetY = 0;

    // Image to window.
    double windowXf(double x) const { return (x - originX) * scale + offsetX; }
    double windowYf(double y) const { return (y - originY) * scale + offsetY; }
    int32_t windowX(double x) const { return truncToInt(windowXf(x)); }
    int32_t windowY(double y) const { return truncToInt(windowYf(y)); }
    // Window to image.
    int32_t imageX(int32_t x) const { return truncToInt(originX + (double(x) - offsetX) / scale); }
    int32_t imageY(int32_t y) const { return truncToInt(originY + (double(y) - offsetY) / scale); }
    // A length in image units as window pixels.
    int32_t scaled(double v) const { return truncToInt(v * scale); }
};

} // namespace skrivo
