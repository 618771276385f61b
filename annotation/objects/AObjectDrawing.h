// The drawing-context helpers of AObject, kept out of its header for readability (templates).
#pragma once

#include "platform/Bitmap.h"
#include "platform/SavedDCState.h"
#include "platform/WindowDC.h"

#include <optional>

namespace skrivo {

template <typename F>
void AObject::onWindow(DeviceContext* dc, F draw) const {
    // SavedDCState restores the caller's context when the scope ends, so the clip set here does
    // not leak into later drawing.
    if (dc) {
        SavedDCState saved(*dc);
        dc->setClipRect(state_.clip);
        draw(*dc);
        return;
    }
    // With neither a context nor a host window, nothing is drawn.
    if (!state_.window)
        return;
    WindowDC window(state_.window);
    SavedDCState saved(window.dc());
    window.dc().setClipRect(state_.clip);
    draw(window.dc());
}

template <typename F>
void AObject::onBitmap(Bitmap& bitmap, F draw) {
    auto dc = DeviceContext::createMemory();
    // The bitmap is deselected afterwards, so the memory context never holds it past the call.
    dc->selectBitmap(&bitmap);
    draw(*dc);
    dc->selectBitmap(nullptr);
}

template <typename F>
void AObject::inverted(F draw, DeviceContext* target) const {
    if (!target && !state_.window)
        return;
    // The optional keeps the window context alive until draw returns; it is only created when no
    // target is given.
    std::optional<WindowDC> window;
    if (!target)
        target = &window.emplace(state_.window).dc();
    DeviceContext& dc = *target;
    SavedDCState saved(dc);
    dc.setClipRect(state_.clip);
    // With the NOT raster operation every stroke inverts the pixels it covers, so a second
    // identical call erases the first.
    dc.setRop2(RasterOp::Not);
    dc.selectPen(Pen::solid(0, view().scaled(penWidth)));
    dc.selectBrush(Brush::hollow());
    dc.setBkMode(BackgroundMode::Transparent);
    draw(dc);
}

} // namespace skrivo
