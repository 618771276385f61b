// The host header's helpers: memory device contexts over host buffers, bitmaps, the application host.
#include "platform/Bitmap.h"
#include "platform/DeviceContext.h"
#include "platform/HostWindow.h"

using skrivo::Bitmap;
using skrivo::DeviceContext;

extern "C" {

// These are called from the host's frames: a failure (memory, mostly) is the null they document, never an
// exception thrown through the host.
HDC skCreateMemoryDC(void* pixels, int32_t width, int32_t height, int32_t stride) {
    try {
        return DeviceContext::overPixels(pixels, width, height, stride).release();
    } catch (...) {
        return nullptr;
    }
}

void skDeleteDC(HDC dc) {
    delete static_cast<DeviceContext*>(dc);
}

HBITMAP skCreateBitmap(int32_t width, int32_t height, int32_t bitsPerPixel) {
    try {
        return Bitmap::create(width, height, bitsPerPixel).release();
    } catch (...) {
        return nullptr;
    }
}

void* skBitmapBits(HBITMAP bitmap) {
    return bitmap ? Bitmap::fromHandle(bitmap)->bits() : nullptr;
}
int32_t skBitmapStride(HBITMAP bitmap) {
    return bitmap ? Bitmap::fromHandle(bitmap)->stride() : 0;
}
int32_t skBitmapWidth(HBITMAP bitmap) {
    return bitmap ? Bitmap::fromHandle(bitmap)->width() : 0;
}
int32_t skBitmapHeight(HBITMAP bitmap) {
    return bitmap ? Bitmap::fromHandle(bitmap)->height() : 0;
}
int32_t skBitmapBitsPerPixel(HBITMAP bitmap) {
    return bitmap ? Bitmap::fromHandle(bitmap)->bitsPerPixel() : 0;
}
void skDeleteBitmap(HBITMAP bitmap) {
    delete Bitmap::fromHandle(bitmap);
}

void skSetApplicationHost(HWND host) {
    skrivo::HostWindow::setApplicationHost(host);
}

} // extern "C"
