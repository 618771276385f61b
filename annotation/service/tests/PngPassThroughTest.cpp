// Which PNG files a PDF page carries as they are: the forms whose samples a PDF reader shows unchanged, and
// only sound files; everything else is left to the decoders.
#include "service/PngPassThrough.h"

#include "HandMadePng.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using skrivo::PngPassThrough;
using skrivo::testing::HandMadePng;

namespace {

// Samples x * 37 + y * 11 + k * 5 make neighbouring pixels and channels differ, so a wrong decode
// or reorder would show.
HandMadePng picture(int colourType, int depth, int32_t w = 13, int32_t h = 7) {
    HandMadePng png;
    png.width = w;
    png.height = h;
    png.colourType = colourType;
    png.depth = depth;
    png.fill([](int32_t x, int32_t y, int k) { return x * 37 + y * 11 + k * 5; });
    return png;
}

} // namespace

TEST(PngPassThroughTest, CarriesGreyAndEightBitRgbWithTheirOwnBytes) {
    struct Case {
        int colourType, depth, colours;
        std::vector<std::string> chunks;
    };
    // Grey at 1, 2, 4 and 8 bits and 8-bit RGB are carried. A palette on RGB only suggests
    // colours, and pHYs and tEXt change no sample, so these chunks do not stop the file from being
    // carried.
    const Case cases[] = {
        {0, 1, 1, {}},
        {0, 2, 1, {}},
        {0, 4, 1, {}},
        {0, 8, 1, {}},
        {2, 8, 3, {}},
        // A suggested palette and facts that change no sample.
        {2, 8, 3, {HandMadePng::chunk("PLTE", std::string(6, 'x')), HandMadePng::chunk("pHYs", "123456789")}},
        {0, 8, 1, {HandMadePng::chunk("tEXt", std::string("Title\0Scan", 10))}},
    };
    for (const Case& c : cases) {
        HandMadePng png = picture(c.colourType, c.depth);
        png.chunksBeforeData = c.chunks;
        // Small IDAT chunks: the stream is the chunks' bytes joined.
        const auto carried = PngPassThrough::parse(png.file(7));
        ASSERT_TRUE(carried) << c.colourType << "/" << c.depth;
        EXPECT_EQ(carried->width, 13);
        EXPECT_EQ(carried->height, 7);
        EXPECT_EQ(carried->colours, c.colours);
        EXPECT_EQ(carried->bitsPerSample, c.depth);
        EXPECT_EQ(carried->stream, png.compressed());
    }
}

TEST(PngPassThroughTest, LeavesOtherFormsAndDamagedFilesToTheDecoders) {
    struct Case {
        const char* what;
        std::function<std::string()> file;
    };
    // Puts one extra chunk ahead of the image data.
    const auto with = [](HandMadePng png, const std::string& chunk) {
        png.chunksBeforeData.push_back(chunk);
        return png.file();
    };
    // Flips bit 0x40 at the given offset, enough to break the chunk's CRC.
    const auto damaged = [](std::string file, size_t at) {
        file[at] = char(file[at] ^ 0x40);
        return file;
    };
    const std::string good = picture(2, 8).file();
    // Refused are forms a PDF reader would show differently (alpha, indexed, 16-bit, interlaced,
    // tRNS, gAMA, sRGB, a palette on grey, an unknown critical chunk) and files whose structure
    // does not hold.
    const Case cases[] = {
        {"RGBA", [] { return picture(6, 8).file(); }},
        {"grey and alpha", [] { return picture(4, 8).file(); }},
        {"palette",
         [&] { return with(picture(3, 8), HandMadePng::chunk("PLTE", std::string(3 * 256, '\x10'))); }},
        {"16-bit RGB", [] { return picture(2, 16).file(); }},
        {"16-bit grey", [] { return picture(0, 16).file(); }},
        {"interlaced",
         [] {
             HandMadePng png = picture(0, 8);
             png.interlace = 1;
             return png.file();
         }},
        {"transparent colour",
         [&] { return with(picture(2, 8), HandMadePng::chunk("tRNS", "\0\1\0\2\0\3")); }},
        {"gamma",
         [&] { return with(picture(2, 8), HandMadePng::chunk("gAMA", HandMadePng::bigEndian(45455))); }},
        {"sRGB intent",
         [&] { return with(picture(2, 8), HandMadePng::chunk("sRGB", std::string(1, '\0'))); }},
        {"unknown critical chunk", [&] { return with(picture(2, 8), HandMadePng::chunk("ABCD", "x")); }},
        {"palette on grey",
         [&] { return with(picture(0, 8), HandMadePng::chunk("PLTE", std::string(6, 'x'))); }},
        {"not a PNG", [] { return std::string("GIF89a and more bytes than a signature"); }},
        {"empty", [] { return std::string(); }},
        {"damaged header checksum", [&] { return damaged(good, 8 + 8 + 3); }},
        {"damaged data checksum", [&] { return damaged(good, good.size() - 12 - 8); }},
        {"cut short", [&] { return good.substr(0, good.size() - 12); }},
        {"no data",
         [] {
             // Signature and header (33 bytes), then the end at once.
             return picture(2, 8).file().substr(0, 33) + HandMadePng::chunk("IEND", "");
         }},
        {"a row missing",
         [] {
             HandMadePng png = picture(2, 8);
             // Each row is rowBytes() plus its filter byte; removing that many leaves one row
             // short of the height.
             png.rows.resize(png.rows.size() - (png.rowBytes() + 1));
             return png.file();
         }},
        {"a row too many",
         [] {
             HandMadePng png = picture(2, 8);
             png.rows += png.rows.substr(0, png.rowBytes() + 1);
             return png.file();
         }},
        {"unknown row filter",
         [] {
             HandMadePng png = picture(0, 8);
             // The filter byte of the fourth row becomes 5, outside PNG's filter types 0 to 4.
             png.rows[3 * (png.rowBytes() + 1)] = 5;
             return png.file();
         }},
        {"data split by another chunk",
         [] {
             HandMadePng png = picture(2, 8);
             // With 10-byte data chunks, each chunk takes 10 + 12 bytes (length, type, CRC), so 33
             // + 22 lands just after the first one.
             std::string f = png.file(10);
             // After the first IDAT chunk (33 bytes of signature and header, then 10 + 12).
             return f.insert(33 + 22, HandMadePng::chunk("tEXt", std::string("a\0b", 3)));
         }},
        {"empty picture", [] { return picture(2, 8, 0, 7).file(); }},
        {"side above the largest", [] { return picture(0, 1, 40000, 1).file(); }},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(PngPassThrough::parse(c.file())) << c.what;
    // The unaltered file still parses, so each refusal above comes from its own change.
    EXPECT_TRUE(PngPassThrough::parse(good));
}

TEST(PngPassThroughTest, ReadsTheFileAndRefusesWhatIsNoFile) {
    const skrivo::testing::TempFolder dir("png-pass-through");
    const std::string path = (dir / "grey.png").string();
    std::ofstream(path, std::ios::binary) << picture(0, 4).file();
    const auto read = PngPassThrough::read(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bitsPerSample, 4);
    std::filesystem::remove(path);
    // Once the file is removed, read fails, and a folder path is refused too.
    EXPECT_FALSE(PngPassThrough::read(path));
    EXPECT_FALSE(PngPassThrough::read(dir.path().string()));
}
