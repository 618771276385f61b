// Draws a decoded picture (bitmap and optional palette) stretched onto a rectangle of a context: the
// pictures of image annotations and image stamps, and the icon of an iconic note.
#pragma once

#include "platform/Bitmap.h"
#include "platform/DeviceContext.h"

#include <cstdint>

namespace skrivo {

class Palette;

class PictureBlit {
public:
    // The whole bitmap onto x, y, w, h of dc by nearest pixel, with the palette (null for none) selected into
    // both contexts and realised first.
    static void stretch(DeviceContext& dc, Bitmap& bitmap, Palette* palette, int32_t x, int32_t y, int32_t w,
                        int32_t h);
};

} // namespace skrivo
