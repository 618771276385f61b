// Where a kind's drawing lands: on a given context or the host window's (state saved, clipped to the set's
// clip rectangle), on a bitmap through a memory context (or, while a burn is redirected, on the context it
// is redirected to: how an export draws the kinds' own burn-in onto a vector page), or in invert mode for
// rubber bands and handles.
#pragma once

#include "platform/Bitmap.h"
#include "platform/DeviceContext.h"
#include "platform/SavedDCState.h"
#include "platform/WindowDC.h"

#include <optional>

namespace skrivo {

class DrawScopes {
public:
    // Runs draw on dc, or on a context of the window when dc is null, with the state saved and the clip set.
    template <typename F>
    static void onWindow(HWND window, const RECT& clip, DeviceContext* dc, F draw) {
        if (dc) {
            SavedDCState saved(*dc);
            dc->setClipRect(clip);
            draw(*dc);
            return;
        }
        if (!window)
            return;
        WindowDC windowDc(window);
        SavedDCState saved(windowDc.dc());
        windowDc.dc().setClipRect(clip);
        draw(windowDc.dc());
    }

    // While one is alive, burning into the bitmap on this thread draws on the context instead, each burn
    // starting from the context's state at that moment (as a fresh memory context starts from the defaults).
    class BurnRedirect {
    public:
        BurnRedirect(const Bitmap& bitmap, DeviceContext& dc);
        ~BurnRedirect();
        BurnRedirect(const BurnRedirect&) = delete;
        BurnRedirect& operator=(const BurnRedirect&) = delete;

    private:
        const Bitmap* previousBitmap_;
        DeviceContext* previousDc_;
    };

    // Runs draw on a memory context holding the bitmap, or on the context its burn is redirected to.
    template <typename F>
    static void onBitmap(Bitmap& bitmap, F draw) {
        if (DeviceContext* redirected = redirectedBurn(bitmap)) {
            SavedDCState saved(*redirected);
            draw(*redirected);
            return;
        }
        auto dc = DeviceContext::createMemory();
        dc->selectBitmap(&bitmap);
        draw(*dc);
        dc->selectBitmap(nullptr);
    }

    // Runs draw set up for invert drawing (invert raster mode, solid pen of the given width, hollow brush,
    // transparent background, clipped) on target, or on a context of the window when target is null.
    template <typename F>
    static void inverted(HWND window, const RECT& clip, int32_t penWidth, DeviceContext* target, F draw) {
        if (!target && !window)
            return;
        std::optional<WindowDC> windowDc;
        if (!target)
            target = &windowDc.emplace(window).dc();
        DeviceContext& dc = *target;
        SavedDCState saved(dc);
        dc.setClipRect(clip);
        dc.setRop2(RasterOp::Not);
        dc.selectPen(Pen::solid(0, penWidth));
        dc.selectBrush(Brush::hollow());
        dc.setBkMode(BackgroundMode::Transparent);
        draw(dc);
    }

private:
    static DeviceContext* redirectedBurn(const Bitmap& bitmap);
};

} // namespace skrivo
