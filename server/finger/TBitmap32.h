// A frame as a 32-bit bitmap: rows from the top, each pixel blue, green, red and an unused byte.
#pragma once

#include <cstdint>
#include <vector>

namespace velmar {

struct TBitmap32 {
    int largura = 0;
    int altura = 0;
    // largura x altura pixels, row by row from the top; each 0x00RRGGBB.
    std::vector<std::uint32_t> pixels;

    bool vazio() const { return largura <= 0 || altura <= 0; }
    std::uint8_t azul(int x, int y) const {
        return static_cast<std::uint8_t>(
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(largura) +
                   static_cast<std::size_t>(x)]);
    }
    // A grey frame (one byte per pixel, rows from the top) with blue = green = red = the grey level.
    static TBitmap32 deCinza(const std::uint8_t* cinza, int largura, int altura) {
        TBitmap32 b{largura, altura, {}};
        b.pixels.resize(static_cast<std::size_t>(largura) * static_cast<std::size_t>(altura));
        for (std::size_t i = 0; i < b.pixels.size(); ++i)
            b.pixels[i] = cinza[i] * 0x010101u;
        return b;
    }
    bool operator==(const TBitmap32&) const = default;
};

} // namespace velmar
