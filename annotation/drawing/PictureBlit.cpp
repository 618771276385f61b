// Draws a decoded picture stretched onto a rectangle of a context.
#include "drawing/PictureBlit.h"

namespace skrivo {

void PictureBlit::stretch(DeviceContext& dc, Bitmap& bitmap, Palette* palette, int32_t x, int32_t y,
                          int32_t w, int32_t h) {
    auto source = DeviceContext::createMemory();
    source->selectBitmap(&bitmap);
    dc.selectPalette(palette);
    source->selectPalette(palette);
    dc.realizePalette();
    dc.stretchBlt(x, y, w, h, *source, 0, 0, bitmap.width(), bitmap.height(), BlitOp::SrcCopy);
    source->selectBitmap(nullptr);
}

} // namespace skrivo
