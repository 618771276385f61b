// PNG encoding of grey frames through libpng, into memory.
#include "PngImage.h"

#include <png.h>

#include <stdexcept>

namespace velmar {

namespace {

// libpng's write callback: appends each chunk of encoded bytes to the std::string that pngCinza
// registers as the I/O pointer, so the whole file collects in memory.
void escreve(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// Flush callback, with nothing to do because every byte is already in the string.
void nadaAFazer(png_structp) {}

} // namespace

std::string pngCinza(int width, int height, const std::vector<std::uint8_t>& grey) {
    if (width <= 0 || height <= 0 ||
        grey.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw std::runtime_error("pngCinza: the pixels do not fill the image");
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        throw std::runtime_error("pngCinza: libpng could not start");
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this setjmp; the branch frees both structs before
    // throwing, so a failed encoding leaves no libpng state behind.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        throw std::runtime_error("pngCinza: libpng failed");
    }
    png_set_write_fn(png, &out, &escreve, &nadaAFazer);
    // 8-bit grey means one byte per pixel, which matches the width x height size checked above.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are written top first, and row y starts at y * width; for example, width 4 puts row 2
    // at offset 8.
    for (int y = 0; y < height; ++y)
        png_write_row(png, grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace velmar
