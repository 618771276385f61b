// PNG files built chunk by chunk for the tests: every form of picture, and damaged ones, without a PNG
// library choosing the form for us.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace skrivo::testing {

struct HandMadePng {
    int32_t width = 0, height = 0;
    int colourType = 2; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int depth = 8;
    int interlace = 0;
    std::vector<std::string> chunksBeforeData; // whole chunks (see chunk())
    std::string rows;                          // the filtered rows: each a filter byte and its samples

    int channels() const { return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1; }
    size_t rowBytes() const { return (size_t(width) * size_t(channels()) * size_t(depth) + 7) / 8; }

    // Rows of unfiltered samples (filter 0) made by sample(x, y, channel), each masked to the depth; bits
    // packed from the high end as PNG packs them.
    template <typename Sample>
    void fill(Sample sample) {
        rows.clear();
        const int c = channels();
        for (int32_t y = 0; y < height; ++y) {
            rows += char(0);
            std::string row(rowBytes(), '\0');
            size_t bit = 0;
            for (int32_t x = 0; x < width; ++x)
                for (int k = 0; k < c; ++k, bit += size_t(depth)) {
                    const unsigned v = unsigned(sample(x, y, k)) & ((1u << depth) - 1u);
                    if (depth == 16) {
                        row[bit / 8] = char(v >> 8);
                        row[bit / 8 + 1] = char(v & 0xFF);
                    } else {
                        row[bit / 8] = char(uint8_t(row[bit / 8]) | uint8_t(v << (8 - depth - bit % 8)));
                    }
                }
            rows += row;
        }
    }

    static std::string chunk(const std::string& type, const std::string& body) {
        std::string c;
        for (int s = 24; s >= 0; s -= 8)
            c += char((body.size() >> s) & 0xFF);
        c += type + body;
        const uLong crc =
            crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(c.data() + 4), uInt(body.size() + 4));
        for (int s = 24; s >= 0; s -= 8)
            c += char((crc >> s) & 0xFF);
        return c;
    }

    static std::string bigEndian(uint32_t v) {
        return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    }

    // The compressed rows, as the IDAT chunks will hold them.
    std::string compressed() const {
        uLongf size = compressBound(uLong(rows.size()));
        std::string out(size, '\0');
        compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                 uLong(rows.size()));
        out.resize(size);
        return out;
    }

    // The file; the compressed rows split over IDAT chunks of at most idatSize bytes.
    std::string file(size_t idatSize = 1000) const {
        std::string f("\x89PNG\r\n\x1A\n", 8);
        f += chunk("IHDR", bigEndian(uint32_t(width)) + bigEndian(uint32_t(height)) + char(depth) +
                               char(colourType) + char(0) + char(0) + char(interlace));
        for (const std::string& c : chunksBeforeData)
            f += c;
        const std::string data = compressed();
        for (size_t at = 0; at < data.size(); at += idatSize)
            f += chunk("IDAT", data.substr(at, idatSize));
        f += chunk("IEND", "");
        return f;
    }
};

} // namespace skrivo::testing
