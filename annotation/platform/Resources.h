// The library's built-in pictures: the 8 x 8 checkerboard pattern and the 40 x 40 note and label icons.
#pragma once

#include "platform/Bitmap.h"

#include <memory>

namespace skrivo {

class Resources {
public:
    enum Id : int32_t {
        Checkerboard = 1, // 8 x 8, 1 bit: black where x + y is even, white elsewhere
        NoteIcon = 120,   // 40 x 40, 32 bits, drawn in the 16 standard colours
        LabelIcon = 121
    };

    // A new bitmap for the resource, owned by the caller; null for an unknown id.
    static std::unique_ptr<Bitmap> loadBitmap(int32_t id);
};

} // namespace skrivo
