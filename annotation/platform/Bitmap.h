// A pixel buffer of 1 or 32 bits per pixel that memory device contexts draw into.
#pragma once

#include "platform/GdiTypes.h"
#include "platform/HandleTags.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace skrivo {

class DeviceContext;

class Bitmap : public SkBitmap {
public:
    // Largest accepted side; larger bitmaps are refused (null).
    static constexpr int32_t maxSide = 32768;

    // An owned bitmap, cleared to black (32 bits) or white (1 bit). Null for other depths or sizes that are
    // not positive or exceed maxSide.
    static std::unique_ptr<Bitmap> create(int32_t width, int32_t height, int32_t bitsPerPixel);
    // A 32-bit view of a caller-owned buffer (bytes blue, green, red, unused). Null on bad arguments.
    static std::unique_ptr<Bitmap> wrap(void* pixels, int32_t width, int32_t height, int32_t stride);

    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    static Bitmap* fromHandle(HBITMAP h) { return static_cast<Bitmap*>(h); }
    HBITMAP handle() { return this; }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t bitsPerPixel() const { return bitsPerPixel_; }
    int32_t stride() const { return stride_; }
    uint8_t* bits() { return bits_; }
    const uint8_t* bits() const { return bits_; }
    uint32_t* row32(int32_t y) {
        return reinterpret_cast<uint32_t*>(bits_ + static_cast<intptr_t>(y) * stride_);
    }
    const uint32_t* row32(int32_t y) const {
        return reinterpret_cast<const uint32_t*>(bits_ + static_cast<intptr_t>(y) * stride_);
    }
    uint8_t* row(int32_t y) { return bits_ + static_cast<intptr_t>(y) * stride_; }
    const uint8_t* row(int32_t y) const { return bits_ + static_cast<intptr_t>(y) * stride_; }

    // The colour at a pixel (1-bit: black or white); 0 outside.
    COLORREF pixel(int32_t x, int32_t y) const;
    // Sets a pixel (1-bit: by the colour's brightness); ignored outside.
    void setPixel(int32_t x, int32_t y, COLORREF color);
    // 1-bit bitmaps only: the bit at a pixel (1 = white).
    bool bit(int32_t x, int32_t y) const;
    void setBit(int32_t x, int32_t y, bool white);

    // The device context this bitmap is selected into, or null.
    DeviceContext* selectedInto() const { return selectedInto_; }

    // 1-bit drawing maps a colour to white when its brightness is at least half, else to black.
    static bool isLight(COLORREF c);

private:
    Bitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride);

    friend class DeviceContext;
    int32_t width_;
    int32_t height_;
    int32_t bitsPerPixel_;
    int32_t stride_;
    std::vector<uint8_t> storage_;
    uint8_t* bits_ = nullptr;
    DeviceContext* selectedInto_ = nullptr;
};

} // namespace skrivo
