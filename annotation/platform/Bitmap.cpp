// A pixel buffer of 1 or 32 bits per pixel that memory device contexts draw into.
#include "platform/Bitmap.h"

#include "platform/DeviceContext.h"

#include <cstring>

namespace skrivo {

Bitmap::Bitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride)
    : width_(width), height_(height), bitsPerPixel_(bitsPerPixel), stride_(stride) {}

// Tells the device context holding this bitmap that it is gone, so that context drops its pointer.
Bitmap::~Bitmap() {
    if (selectedInto_)
        selectedInto_->bitmapDestroyed(this);
}

std::unique_ptr<Bitmap> Bitmap::create(int32_t width, int32_t height, int32_t bitsPerPixel) {
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide ||
        (bitsPerPixel != 1 && bitsPerPixel != 32))
        return nullptr;
    // 1-bit rows are padded to whole 32-bit words: a width of 33 needs 2 words, so 8 bytes.
    const int32_t stride = bitsPerPixel == 32 ? width * 4 : ((width + 31) / 32) * 4;
    std::unique_ptr<Bitmap> b(new Bitmap(width, height, bitsPerPixel, stride));
    // The size is computed in size_t because 32768 x 131072 bytes is 2^32, beyond int32. 0xFF
    // fills a 1-bit bitmap with white.
    b->storage_.assign(static_cast<size_t>(stride) * static_cast<size_t>(height),
                       bitsPerPixel == 1 ? 0xFF : 0);
    b->bits_ = b->storage_.data();
    return b;
}

std::unique_ptr<Bitmap> Bitmap::wrap(void* pixels, int32_t width, int32_t height, int32_t stride) {
    // storage_ stays empty: the pixels belong to the caller and must outlive the bitmap.
    if (!pixels || width <= 0 || height <= 0 || width > maxSide || height > maxSide || stride < width * 4 ||
        stride % 4 != 0)
        return nullptr;
    std::unique_ptr<Bitmap> b(new Bitmap(width, height, 32, stride));
    b->bits_ = static_cast<uint8_t*>(pixels);
    return b;
}

bool Bitmap::isLight(COLORREF c) {
    // Brightness is the sum of the channels: (128,128,128) sums to 384 and is light, (127,128,128)
    // sums to 383 and is dark.
    return static_cast<int>(redOf(c)) + greenOf(c) + blueOf(c) >= 3 * 128;
}

bool Bitmap::bit(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || bitsPerPixel_ != 1)
        return false;
    // The most significant bit comes first: x = 10 reads byte 1, shifted right by 5.
    return (row(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

void Bitmap::setBit(int32_t x, int32_t y, bool white) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || bitsPerPixel_ != 1)
        return;
    uint8_t& byte = row(y)[x >> 3];
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
    byte = white ? (byte | mask) : (byte & ~mask);
}

COLORREF Bitmap::pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    if (bitsPerPixel_ == 1)
        return bit(x, y) ? 0xFFFFFFu : 0u;
    return colorOfPixel(row32(y)[x]);
}

void Bitmap::setPixel(int32_t x, int32_t y, COLORREF color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    if (bitsPerPixel_ == 1) {
        setBit(x, y, isLight(color));
        return;
    }
    uint32_t& p = row32(y)[x];
    // The fourth byte of the pixel is kept; only the colour bytes are replaced.
    p = (p & 0xFF000000u) | pixelOf(color);
}

} // namespace skrivo
