// Decodes one picture file with Magick++ into a 32-bit bitmap of the platform layer.
#include "MagickDecoder.h"

#include "platform/Bitmap.h"
#include "platform/Palette.h"

#include <Magick++.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

namespace skrivo::readers {

namespace {

std::once_flag once;

void setUp() {
    Magick::InitializeMagick(nullptr);
    Magick::ResourceLimits::area(static_cast<MagickCore::MagickSizeType>(maxPixels));
    Magick::ResourceLimits::width(Bitmap::maxSide);
    Magick::ResourceLimits::height(Bitmap::maxSide);
    // The system's resource policy caps memory below what the largest picture takes (a 40 MP picture is
    // 320 MB of 16-bit pixels, held twice while it is read): what does not fit in memory goes to a bounded
    // pixel cache on disk instead of failing the read.
    Magick::ResourceLimits::memory(1ull << 30);
    Magick::ResourceLimits::map(1ull << 30);
    Magick::ResourceLimits::disk(cacheDiskBytes);
}

bool readFile(const char* path, std::string& out) {
    std::error_code ec;
    if (!path || !std::filesystem::is_regular_file(path, ec))
        return false;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > static_cast<uintmax_t>(maxFileBytes))
        return false;
    std::ifstream in(path, std::ios::binary);
    out.resize(size);
    return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(size)));
}

} // namespace

int32_t initialize() {
    std::call_once(once, setUp);
    return 1;
}

int32_t decode(const char* path, const char* format, HBITMAP* bitmapOut, void** paletteOut) {
    if (bitmapOut)
        *bitmapOut = nullptr;
    if (paletteOut)
        *paletteOut = nullptr;
    if (!bitmapOut)
        return 0;
    initialize();
    try {
        std::string bytes;
        if (!readFile(path, bytes))
            return 0;
        const Magick::Blob blob(bytes.data(), bytes.size());
        Magick::Image image;
        image.quiet(true);
        image.magick(format);
        image.subImage(0);
        image.subRange(1);
        // The size first, without decoding the pixels.
        image.ping(blob);
        const int64_t w = image.columns(), h = image.rows();
        if (w <= 0 || h <= 0 || w > Bitmap::maxSide || h > Bitmap::maxSide || w * h > maxPixels)
            return 0;
        Magick::Image picture;
        picture.quiet(true);
        picture.magick(format);
        picture.subImage(0);
        picture.subRange(1);
        picture.read(blob);
        if (int64_t(picture.columns()) != w || int64_t(picture.rows()) != h)
            return 0;
        auto bitmap = Bitmap::create(static_cast<int32_t>(w), static_cast<int32_t>(h), 32);
        if (!bitmap)
            return 0;
        // Straight into the bitmap (its rows are packed), then the fourth byte of each pixel cleared: the
        // bitmap's pixels are 0x00RRGGBB.
        picture.write(0, 0, static_cast<size_t>(w), static_cast<size_t>(h), "BGRA", Magick::CharPixel,
                      bitmap->row32(0));
        for (int64_t y = 0; y < h; ++y) {
            uint32_t* row = bitmap->row32(static_cast<int32_t>(y));
            for (int64_t x = 0; x < w; ++x)
                row[x] &= 0x00FFFFFFu;
        }
        auto palette = std::make_unique<Palette>();
        *bitmapOut = bitmap.release()->handle();
        if (paletteOut)
            *paletteOut = palette.release();
        return 1;
    } catch (...) {
        // Every decoder failure, warnings included, is "no bitmap".
        return 0;
    }
}

} // namespace skrivo::readers
