// A PNG picture in the form a PDF page can carry without decoding it: a PDF image stream compressed with
// Flate and PNG's row predictors holds exactly the bytes of a PNG's IDAT chunks. Taken only for the pictures
// whose samples a PDF reader shows as the picture readers decode them: grey (1, 2, 4 or 8 bits) or RGB of 8
// bits, not interlaced, without transparency or colour-space chunks; every other PNG goes the decoding way.
// The file is checked whole (chunk checksums, the compressed stream inflated to its exact size with valid
// row filters) so that a damaged picture is refused as the decoder would refuse it, not embedded broken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace skrivo {

class PngPassThrough {
public:
    int32_t width = 0, height = 0;
    int32_t colours = 0;       // 1 grey, 3 RGB
    int32_t bitsPerSample = 0; // 1, 2, 4 or 8
    std::string stream;        // the IDAT chunks' bytes, one zlib stream

    // The largest picture carried this way; a larger one goes the decoding way, which has its own limits.
    static constexpr int64_t maxPixels = 40'000'000;
    static constexpr int32_t maxSide = 32768;
    static constexpr size_t maxFileBytes = size_t(256) << 20;

    // The picture when the file is a PNG that can be carried as it is and is sound; nothing otherwise (not a
    // PNG, another kind of PNG, damaged, unreadable).
    static std::optional<PngPassThrough> read(const std::string& path);
    // The same for the file's bytes.
    static std::optional<PngPassThrough> parse(const std::string& bytes);
};

} // namespace skrivo
