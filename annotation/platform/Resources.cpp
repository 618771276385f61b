// The library's built-in pictures: the 8 x 8 checkerboard pattern and the 40 x 40 note and label icons.
#include "platform/Resources.h"

#include "platform/DeviceContext.h"

#include <cstring>

namespace skrivo {

namespace {

// The 16 standard colours the icons use.
constexpr COLORREF black = 0x000000, white = 0xFFFFFF, grey = 0x808080, silver = 0xC0C0C0, yellow = 0x00FFFF,
                   olive = 0x008080, fuchsia = 0xFF00FF, purple = 0x800080, navy = 0x800000;

std::unique_ptr<Bitmap> checkerboard() {
    auto b = Bitmap::create(8, 8, 1);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            b->setBit(x, y, (x + y) % 2 != 0);
    return b;
}

// A yellow sticky note with a folded corner and lines of writing.
std::unique_ptr<Bitmap> noteIcon() {
    auto b = Bitmap::create(40, 40, 32);
    auto dc = DeviceContext::createMemory();
    dc->selectBitmap(b.get());
    dc->fillRect(RECT{0, 0, 40, 40}, Brush::solid(white));
    dc->selectPen(Pen::null());
    dc->selectBrush(Brush::solid(grey));
    dc->rectangle(6, 6, 38, 38); // shadow
    dc->selectPen(Pen::solid(black));
    dc->selectBrush(Brush::solid(yellow));
    const POINT card[] = {{3, 3}, {34, 3}, {34, 26}, {26, 34}, {3, 34}};
    dc->polygon(card, 5);
    dc->selectBrush(Brush::solid(olive));
    const POINT fold[] = {{34, 26}, {26, 26}, {26, 34}};
    dc->polygon(fold, 3);
    dc->selectPen(Pen::solid(navy));
    for (int32_t y = 9; y <= 27; y += 6) {
        dc->moveTo(8, y);
        dc->lineTo(y >= 24 ? 22 : 30, y);
    }
    return b;
}

// A rounded purple tag with a hole and the letter A.
std::unique_ptr<Bitmap> labelIcon() {
    auto b = Bitmap::create(40, 40, 32);
    auto dc = DeviceContext::createMemory();
    dc->selectBitmap(b.get());
    dc->fillRect(RECT{0, 0, 40, 40}, Brush::solid(white));
    dc->selectPen(Pen::solid(black));
    dc->selectBrush(Brush::solid(fuchsia));
    dc->roundRect(2, 8, 38, 32, 10, 10);
    dc->selectBrush(Brush::solid(white));
    dc->ellipse(5, 17, 11, 23);
    dc->selectPen(Pen::solid(purple, 3));
    const POINT a[] = {{16, 27}, {23, 12}, {30, 27}};
    dc->polyline(a, 3);
    dc->moveTo(19, 22);
    dc->lineTo(27, 22);
    dc->selectPen(Pen::solid(silver));
    dc->moveTo(3, 33);
    dc->lineTo(38, 33);
    return b;
}

// A new bitmap with the pixels of b.
std::unique_ptr<Bitmap> copyOf(const Bitmap& b) {
    auto copy = Bitmap::create(b.width(), b.height(), b.bitsPerPixel());
    if (copy)
        std::memcpy(copy->bits(), b.bits(),
                    static_cast<size_t>(b.stride()) * static_cast<size_t>(b.height()));
    return copy;
}

} // namespace

std::unique_ptr<Bitmap> Resources::loadBitmap(int32_t id) {
    // The icons are drawn once (every label and note of a page asks for one: drawing it each time took about
    // half of loading a page) and each caller gets a copy: a bitmap records the context it is selected into,
    // so objects, maybe on other threads, never share one. The drawn originals are only ever read.
    switch (id) {
    case Checkerboard:
        return checkerboard();
    case NoteIcon: {
        static const std::unique_ptr<Bitmap> drawn = noteIcon();
        return copyOf(*drawn);
    }
    case LabelIcon: {
        static const std::unique_ptr<Bitmap> drawn = labelIcon();
        return copyOf(*drawn);
    }
    default:
        return nullptr;
    }
}

} // namespace skrivo
