// A PNG picture in the form a PDF page can carry without decoding it.
#include "service/PngPassThrough.h"

#include "platform/InputFile.h"

#include <libdeflate.h>
#include <zlib.h>

#include <memory>
#include <new>
#include <string_view>

namespace skrivo {

namespace {

uint32_t bigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Inflates the whole stream (libdeflate: several times faster than zlib here, where the size is known):
// true when it holds exactly `rows` rows of 1 + rowBytes bytes, each starting with one of PNG's five
// filter types, and nothing follows it.
bool soundRows(const std::string& stream, uint64_t rows, uint64_t rowBytes) {
    const uint64_t rowSize = rowBytes + 1, expected = rows * rowSize;
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!inflater)
        return false;
    const std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[expected]);
    if (!out)
        return false;
    size_t used = 0, produced = 0;
    if (libdeflate_zlib_decompress_ex(inflater.get(), stream.data(), stream.size(), out.get(), expected,
                                      &used, &produced) != LIBDEFLATE_SUCCESS ||
        used != stream.size() || produced != expected)
        return false;
    for (uint64_t row = 0; row < expected; row += rowSize)
        if (out[row] > 4)
            return false;
    return true;
}

} // namespace

std::optional<PngPassThrough> PngPassThrough::read(const std::string& path) {
    const InputFile::Result file = InputFile::read(path, maxFileBytes);
    if (!file.read())
        return std::nullopt;
    return parse(file.text);
}

std::optional<PngPassThrough> PngPassThrough::parse(const std::string& bytes) {
    static constexpr std::string_view signature("\x89PNG\r\n\x1A\n", 8);
    if (bytes.size() < signature.size() || std::string_view(bytes).substr(0, 8) != signature)
        return std::nullopt;
    PngPassThrough png;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t at = signature.size();
    bool header = false, ended = false, idatSeen = false, idatDone = false;
    while (!ended) {
        if (bytes.size() - at < 12)
            return std::nullopt;
        const uint32_t length = bigEndian32(data + at);
        if (length > bytes.size() - at - 12)
            return std::nullopt;
        const std::string_view type(bytes.data() + at + 4, 4);
        const unsigned char* body = data + at + 8;
        if (uint32_t(crc32(crc32(0, nullptr, 0), data + at + 4, length + 4)) != bigEndian32(body + length))
            return std::nullopt;
        if (!header) {
            // IHDR first: size, sample depth, colour type, compression, filter method, interlacing.
            if (type != "IHDR" || length != 13)
                return std::nullopt;
            const uint32_t w = bigEndian32(body), h = bigEndian32(body + 4);
            const int depth = body[8], colourType = body[9];
            if (w == 0 || h == 0 || w > uint32_t(maxSide) || h > uint32_t(maxSide) ||
                int64_t(w) * int64_t(h) > maxPixels || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return std::nullopt;
            if (colourType == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8))
                png.colours = 1;
            else if (colourType == 2 && depth == 8)
                png.colours = 3;
            else
                return std::nullopt;
            png.width = int32_t(w);
            png.height = int32_t(h);
            png.bitsPerSample = depth;
            header = true;
        } else if (type == "IDAT") {
            if (idatDone)
                return std::nullopt; // IDAT chunks must follow each other
            idatSeen = true;
            png.stream.append(reinterpret_cast<const char*>(body), length);
        } else {
            if (idatSeen)
                idatDone = true;
            if (type == "IEND") {
                ended = true;
            } else if (type == "PLTE") {
                // A suggested palette for an RGB picture changes nothing; a grey picture may have none.
                if (png.colours != 3 || idatSeen)
                    return std::nullopt;
            } else if ((type[0] & 0x20) == 0) {
                return std::nullopt; // a critical chunk this form does not know
            } else if (type == "tRNS" || type == "gAMA" || type == "cHRM" || type == "sRGB" ||
                       type == "iCCP" || type == "sBIT") {
                // Transparency or colour-space facts: the decoding way decides what they change.
                return std::nullopt;
            }
        }
        at += size_t(length) + 12;
    }
    const uint64_t rowBytes =
        (uint64_t(png.width) * uint64_t(png.colours) * uint64_t(png.bitsPerSample) + 7) / 8;
    if (!idatSeen || !soundRows(png.stream, uint64_t(png.height), rowBytes))
        return std::nullopt;
    return png;
}

} // namespace skrivo
