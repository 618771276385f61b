// A scratch byte mask over the bounding box of one drawing call: which source each covered pixel takes.
#include "platform/CoverageMask.h"

#include <algorithm>
#include <cstring>

namespace skrivo {

// One instance per thread, built on the first call and destroyed at thread exit, when the
// destructor releases both Cairo contexts and their surfaces.
CoverageMask& CoverageMask::forThisThread() {
    thread_local CoverageMask mask;
    return mask;
}

CoverageMask::~CoverageMask() {
    releaseGlyphs();
    releaseCairo();
}

// Each context is destroyed before the surface it draws on, and the pointers are nulled so that
// glyphCairo() builds fresh ones over the current glyphData_.
void CoverageMask::releaseGlyphs() {
    if (glyphCr_)
        cairo_destroy(glyphCr_);
    if (glyphSurface_)
        cairo_surface_destroy(glyphSurface_);
    glyphCr_ = nullptr;
    glyphSurface_ = nullptr;
}

void CoverageMask::releaseCairo() {
    if (cr_)
        cairo_destroy(cr_);
    if (surface_)
        cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
}

// Width and height count at least 1, so even an empty box gives a valid stride. The buffer grows
// only past its capacity, taking the larger of each side: capacity 100x40 and a box of 80x60 give
// 100x60. Growing reallocates and zeroes data_, so the old surface, which points into the old
// storage, is released first.
void CoverageMask::reset(const RECT& box, bool clip) {
    const int32_t w = std::max(1, box.right - box.left), h = std::max(1, box.bottom - box.top);
    if (w > capacityWidth_ || h > capacityHeight_) {
        releaseCairo();
        capacityWidth_ = std::max(w, capacityWidth_);
        capacityHeight_ = std::max(h, capacityHeight_);
        stride_ = cairo_format_stride_for_width(CAIRO_FORMAT_A8, capacityWidth_);
        data_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(capacityHeight_), 0);
    }
    box_ = box;
    origin_ = box;
    clip_ = clip;
    // Tells Cairo that the bytes were changed behind its back (the compositor clears them
    // directly), and makes cairo() restore its per-drawing state.
    if (surface_)
        cairo_surface_mark_dirty_rectangle(surface_, 0, 0, width(), height());
    cairoReady_ = false;
}

// Clears only the current box, which narrow() may have shrunk; this holds only because narrow()'s
// caller vouches that everything outside that box is already zero.
void CoverageMask::discard() {
    for (int32_t y = box_.top; y < box_.bottom; ++y)
        std::memset(cells(y), 0, static_cast<size_t>(width()));
}

cairo_t* CoverageMask::cairo() {
    if (!cr_) {
        surface_ = cairo_image_surface_create_for_data(data_.data(), CAIRO_FORMAT_A8, capacityWidth_,
                                                       capacityHeight_, stride_);
        cr_ = cairo_create(surface_);
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    }
    // Rebuilt once after each reset(): the transform, clip, path and dashes left by the previous
    // drawing are dropped.
    if (!cairoReady_) {
        cairo_identity_matrix(cr_);
        cairo_reset_clip(cr_);
        cairo_new_path(cr_);
        if (clip_) {
            cairo_rectangle(cr_, 0, 0, width(), height());
            cairo_clip(cr_);
        }
        cairo_set_dash(cr_, nullptr, 0, 0);
        cairoReady_ = true;
    }
    return cr_;
}

cairo_t* CoverageMask::glyphCairo() {
    const int32_t w = width(), h = height();
    if (w > glyphWidth_ || h > glyphHeight_) {
        releaseGlyphs();
        glyphWidth_ = std::max(w, glyphWidth_);
        glyphHeight_ = std::max(h, glyphHeight_);
        glyphData_.assign(static_cast<size_t>(glyphWidth_) * static_cast<size_t>(glyphHeight_), 0);
    }
    if (!glyphCr_) {
        glyphSurface_ = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(glyphData_.data()), CAIRO_FORMAT_ARGB32, glyphWidth_,
            glyphHeight_, glyphWidth_ * 4);
        glyphCr_ = cairo_create(glyphSurface_);
        cairo_set_antialias(glyphCr_, CAIRO_ANTIALIAS_NONE);
    }
    // Only the top-left w by h pixels are cleared, and the clip keeps glyphs inside them, so
    // takeGlyphs() sees only this drawing's pixels; opaque black makes every touched pixel
    // non-zero.
    for (int32_t y = 0; y < h; ++y)
        std::memset(glyphData_.data() + static_cast<size_t>(y) * static_cast<size_t>(glyphWidth_), 0,
                    static_cast<size_t>(w) * 4);
    cairo_surface_mark_dirty(glyphSurface_);
    cairo_identity_matrix(glyphCr_);
    cairo_reset_clip(glyphCr_);
    cairo_new_path(glyphCr_);
    cairo_rectangle(glyphCr_, 0, 0, w, h);
    cairo_clip(glyphCr_);
    cairo_set_source_rgba(glyphCr_, 0, 0, 0, 1);
    return glyphCr_;
}

RECT CoverageMask::takeGlyphs() {
    // Starts inverted so that the first inked row sets every side through min and max; with no
    // inked row it stays empty.
    RECT inked{box_.right, box_.bottom, box_.left, box_.top};
    if (!glyphSurface_)
        return RECT{0, 0, 0, 0};
    cairo_surface_flush(glyphSurface_);
    const int32_t w = width(), h = height();
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* g = glyphData_.data() + static_cast<size_t>(y) * static_cast<size_t>(glyphWidth_);
        uint8_t* m = cells(box_.top + y);
        uint32_t any = 0;
        // Without a branch, so that the loop works on several pixels at once.
        for (int32_t x = 0; x < w; ++x) {
            // Pixels without ink keep their cell, so an opaque Ground background stays under the
            // glyphs.
            m[x] = g[x] ? static_cast<uint8_t>(Ink) : m[x];
            any |= g[x];
        }
        if (!any)
            continue;
        // Both scans stop inside the row because it holds a non-zero pixel. Example: box left 10
        // and pixels 3 to 5 inked give left 13 and right 16.
        int32_t first = 0, last = w - 1;
        while (!g[first])
            ++first;
        while (!g[last])
            --last;
        inked.left = std::min(inked.left, box_.left + first);
        inked.right = std::max(inked.right, box_.left + last + 1);
        inked.top = std::min(inked.top, box_.top + y);
        inked.bottom = box_.top + y + 1;
    }
    return isEmpty(inked) ? RECT{0, 0, 0, 0} : inked;
}

void CoverageMask::narrow(const RECT& inside) {
    const RECT n{std::max(box_.left, inside.left), std::max(box_.top, inside.top),
                 std::min(box_.right, inside.right), std::min(box_.bottom, inside.bottom)};
    // An empty intersection leaves a zero-size box at the old top-left, so cells() stays valid and
    // compositing and discard() do nothing.
    box_ = isEmpty(n) ? RECT{box_.left, box_.top, box_.left, box_.top} : n;
}

void CoverageMask::flush() const {
    if (surface_)
        cairo_surface_flush(surface_);
}

void CoverageMask::setCell(cairo_t* cr, Cell cell) {
    // With antialiasing off, an A8 surface stores this alpha as the byte itself: Ground is 3/255,
    // stored as 3.
    cairo_set_source_rgba(cr, 0, 0, 0, static_cast<double>(cell) / 255.0);
}

void CoverageMask::fillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, Cell cell) {
    // Clipped in 64 bits, so coordinates far outside the box neither overflow nor write; right and
    // bottom are exclusive.
    const int64_t l = std::max<int64_t>(left, box_.left);
    const int64_t t = std::max<int64_t>(top, box_.top);
    const int64_t r = std::min<int64_t>(right, box_.right);
    const int64_t b = std::min<int64_t>(bottom, box_.bottom);
    if (l >= r || t >= b)
        return;
    for (int64_t y = t; y < b; ++y)
        std::memset(cells(static_cast<int32_t>(y)) + (l - box_.left), cell, static_cast<size_t>(r - l));
}

} // namespace skrivo
