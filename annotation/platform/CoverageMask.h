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
        None = 0,   // untouched
        Fill = 1,   // the brush (solid, hatch or pattern cell at that device pixel)
        Ground = 3, // the background colour: gaps of styled pens and text cells in opaque mode
        Ink = 255   // the pen or text colour (full coverage, so glyphs can be laid with Cairo's OVER)
    };

    CoverageMask() = default;
    // The mask the device contexts of the calling thread share; drawing calls never nest, so one is enough.
    static CoverageMask& forThisThread();
    ~CoverageMask();
    CoverageMask(const CoverageMask&) = delete;
    CoverageMask& operator=(const CoverageMask&) = delete;

    // A mask over a non-empty device rectangle. The scratch buffer and its Cairo context are kept between
    // calls and only grow, to the largest box drawn so far. The buffer is all zeros between drawings: the
    // compositor clears what it consumed, and a drawing that ends without compositing calls discard().
    // clip: Cairo's drawing is clipped to the box; without it the caller guarantees that its shapes stay in
    // it.
    void reset(const RECT& box, bool clip = true);
    void discard();
    const RECT& box() const { return box_; }
    int32_t width() const { return box_.right - box_.left; }
    int32_t height() const { return box_.bottom - box_.top; }
    // The cells of device row y (inside the box); index 0 is the box's left column.
    uint8_t* cells(int32_t y) {
        return data_.data() + static_cast<size_t>(y - origin_.top) * static_cast<size_t>(stride_) +
               (box_.left - origin_.left);
    }
    const uint8_t* cells(int32_t y) const {
        return data_.data() + static_cast<size_t>(y - origin_.top) * static_cast<size_t>(stride_) +
               (box_.left - origin_.left);
    }
    // Narrows the box to its part inside `inside` (possibly nothing), once drawing into the mask is over:
    // the caller knows that every cell outside that part is empty, and compositing then skips it. Cairo's
    // coordinates stay those of the box given to reset().
    void narrow(const RECT& inside);

    // A Cairo context over the mask in box-relative coordinates (device x - box.left), clipped to the box,
    // antialiasing off and the SOURCE operator, so later shapes replace the cells of earlier ones.
    cairo_t* cairo();
    // A Cairo context for glyphs: a cleared 32-bit scratch surface the size of the box, in box-relative
    // coordinates. Cairo lays one-bit glyphs onto 32-bit surfaces several times faster than onto alpha
    // masks; takeGlyphs() then turns every touched scratch pixel into an Ink cell.
    cairo_t* glyphCairo();
    // Returns the device rectangle of the cells it set (empty when the glyphs left no pixel).
    RECT takeGlyphs();
    // Makes Cairo's drawing visible to direct reads; the compositor calls it.
    void flush() const;
    // The compositor's table slot of a cell value: 1 Fill, 2 Ink, 3 Ground; 0 for anything else.
    static constexpr int slot(uint8_t cell) {
        return cell == Fill ? 1 : cell == Ink ? 2 : cell == Ground ? 3 : 0;
    }
    // Makes cr paint the given cell value.
    static void setCell(cairo_t* cr, Cell cell);

    // Direct writes in device coordinates; ignored outside the box.
    void set(int64_t x, int64_t y, Cell cell) {
        if (x >= box_.left && x < box_.right && y >= box_.top && y < box_.bottom)
            cells(static_cast<int32_t>(y))[x - box_.left] = cell;
    }
    void fillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, Cell cell);

private:
    void releaseCairo();
    void releaseGlyphs();

    std::vector<uint8_t> data_;
    RECT box_{0, 0, 0, 0};
    RECT origin_{0, 0, 0, 0}; // the box given to reset(): where the buffer and Cairo's coordinates start
    int32_t capacityWidth_ = 0;
    int32_t capacityHeight_ = 0;
    int32_t stride_ = 0;
    bool cairoReady_ = false;
    bool clip_ = true;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::vector<uint32_t> glyphData_;
    int32_t glyphWidth_ = 0;
    int32_t glyphHeight_ = 0;
    cairo_surface_t* glyphSurface_ = nullptr;
    cairo_t* glyphCr_ = nullptr;
};

} // namespace skrivo
