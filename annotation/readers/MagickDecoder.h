// Decodes one picture file with Magick++ into a 32-bit bitmap of the platform layer, for the two reader
// libraries. The file is read into memory by us and handed to the decoder as a blob with its format named,
// so no file name or prefix reaches ImageMagick (no coder chosen by the name, no "[...]" frame syntax, no
// delegates), and only the first frame or page is decoded.
//
// Limits: files above maxFileBytes and pictures above maxPixels pixels (or a side above the bitmap's
// largest) give no bitmap, judged from the header before any pixel is decoded; ImageMagick's own resource
// limits are set to the same area, to 1 GiB of memory and map (the system's policy may cap these lower) and
// to a disk cache of cacheDiskBytes, so every picture up to maxPixels can be read while a hostile file still
// cannot make the decoder exhaust the machine. Those limits are ImageMagick's own and so hold for the whole
// process.
#pragma once

#include "skrivo32/skrivo32_host.h"

#include <cstdint>

namespace skrivo::readers {

constexpr int64_t maxPixels = 40'000'000;
constexpr int64_t maxFileBytes = 256ll << 20;
// Room for two 16-bit copies of the largest picture.
constexpr uint64_t cacheDiskBytes = 1ull << 30;

// Sets the decoder up once; returns 1.
int32_t initialize();
// format: the ImageMagick coder ("BMP", "JPEG", "GIF", "PCX", "PNG", "PCD", "TIFF"). On success *bitmap holds
// a new bitmap and *palette a new (empty) palette, and 1 comes back; else both are left null and 0 comes
// back.
int32_t decode(const char* path, const char* format, HBITMAP* bitmap, void** palette);

} // namespace skrivo::readers
