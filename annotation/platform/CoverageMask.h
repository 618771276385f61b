// A scratch byte mask over the bounding box of one drawing call: which source each covered pixel takes.
#pragma once

#include "platform/GdiTypes.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skrivo {

class CoverageMask {
public:
    // What a mask byte asks the compositor to put at its pixel.
    enum Cell : uint8_t {
        None = 0,  // untouched
        Fill = 1,  // the brush (solid, hatch or pattern cell at that device pixel)
        Ink = 2,   // the pen or text colour
        Ground = 3 // the background colour: gaps of styled pens and text cells in opaque mode
    };

    CoverageMask() = default;
    ~CoverageMask();
    CoverageMask(const CoverageMask&) = delete;
    CoverageMask& operator=(const CoverageMask&) = delete;

    // A zeroed mask over a non-empty device rectangle.
    void reset(const RECT& box);
    const RECT& box() const { return box_; }
    int32_t width() const { return box_.right - box_.left; }
    int32_t height() const { return box_.bottom - box_.top; }
    int32_t stride() const { return stride_; }
    // The mask row of device row y (inside the box).
    uint8_t* row(int32_t y) {
        return data_.data() + static_cast<size_t>(y - box_.top) * static_cast<size_t>(stride_);
    }
    const uint8_t* row(int32_t y) const {
        return data_.data() + static_cast<size_t>(y - box_.top) * static_cast<size_t>(stride_);
    }

    // A Cairo context over the mask in box-relative coordinates (device x - box.left), antialiasing off and
    // the SOURCE operator, so later shapes replace the cells of earlier ones. Destroyed with the next reset.
    cairo_t* cairo();
    // Makes cr paint the given cell value.
    static void setCell(cairo_t* cr, Cell cell);

    // Direct writes in device coordinates; ignored outside the box.
    void set(int64_t x, int64_t y, Cell cell) {
        if (x >= box_.left && x < box_.right && y >= box_.top && y < box_.bottom)
            row(static_cast<int32_t>(y))[x - box_.left] = cell;
    }
    void fillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, Cell cell);

private:
    void releaseCairo();

    std::vector<uint8_t> data_;
    RECT box_{0, 0, 0, 0};
    int32_t stride_ = 0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

} // namespace skrivo
