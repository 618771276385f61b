// Bitmaps and memory contexts: sizes, strides, bit order, selection, the host helpers and the icons.
#include "platform/Resources.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <set>

using namespace skrivo;

// Each case gives width, height, bits per pixel and the expected stride. Rows are padded to a
// multiple of four bytes. A 1-bit row of 33 pixels needs 5 bytes and is padded to 8, while 32
// pixels fit exactly in 4. A 32-bit row of 5 pixels is 20 bytes, which is already aligned.
TEST(Bitmap, SizesStridesAndInitialContents) {
    struct Case {
        int32_t w, h, bpp, stride;
    } cases[] = {{1, 1, 1, 4}, {32, 2, 1, 4}, {33, 2, 1, 8}, {5, 3, 32, 20}};
    for (const Case& c : cases) {
        HBITMAP b = skCreateBitmap(c.w, c.h, c.bpp);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(skBitmapStride(b), c.stride);
        EXPECT_EQ(skBitmapWidth(b), c.w);
        EXPECT_EQ(skBitmapBitsPerPixel(b), c.bpp);
        const auto* bits = static_cast<const uint8_t*>(skBitmapBits(b));
        // Only the first byte is checked. It shows which fill a new bitmap of each depth gets.
        EXPECT_EQ(bits[0], c.bpp == 1 ? 0xFF : 0x00); // 1-bit starts white, 32-bit black
        skDeleteBitmap(b);
    }
    // Refused shapes are a zero width, a negative height, depths of 8 and 24 bits, a side just
    // over Bitmap::maxSide, and a size whose byte count would overflow. Each must give null.
    for (const auto& bad : {std::array<int32_t, 3>{0, 5, 32},
                            {5, -1, 32},
                            {5, 5, 8},
                            {5, 5, 24},
                            {Bitmap::maxSide + 1, 1, 1},
                            {INT32_MAX, INT32_MAX, 32}})
        EXPECT_EQ(skCreateBitmap(bad[0], bad[1], bad[2]), nullptr);
    // The C-style helpers accept a null handle. Deleting it does nothing, and the accessors answer
    // null or zero.
    skDeleteBitmap(nullptr);
    EXPECT_EQ(skBitmapBits(nullptr), nullptr);
    EXPECT_EQ(skBitmapStride(nullptr), 0);
}

TEST(Bitmap, HostBufferContextDrawsIntoTheCallersPixels) {
    // Rows are 16 pixels wide in memory, but the context is told about only 10 of them. Every word
    // starts with 0xEE in its fourth byte, so a write to padding or to the fourth byte would show.
    std::vector<uint32_t> buffer(16 * 10, 0xEE000000u);
    HDC dc = skCreateMemoryDC(buffer.data(), 10, 10, 16 * 4); // padded rows
    ASSERT_NE(dc, nullptr);
    // The rectangle reaches far past 10 by 10 and is clipped to the buffer. The COLORREF keeps red
    // in its low byte, and red ends up as 0xFF0000 in the pixel word.
    DeviceContext::from(dc).fillRect(RECT{0, 0, 100, 100}, Brush::solid(0x0000FF));
    EXPECT_EQ(buffer[0], 0xEE000000u | 0xFF0000u);
    // The last visible pixel is at row 9, column 9: 9 * 16 + 9 = 153, which accounts for the
    // stride of 64 bytes.
    EXPECT_EQ(buffer[9 * 16 + 9], 0xEEFF0000u);
    EXPECT_EQ(buffer[10], 0xEE000000u); // padding stays untouched
    skDeleteDC(dc);
    skDeleteDC(nullptr);
    // A stride of 39 is shorter than 10 pixels times 4 bytes, so it is refused. So are a null
    // buffer and a zero width.
    EXPECT_EQ(skCreateMemoryDC(buffer.data(), 10, 10, 39), nullptr);
    EXPECT_EQ(skCreateMemoryDC(nullptr, 10, 10, 40), nullptr);
    EXPECT_EQ(skCreateMemoryDC(buffer.data(), 0, 10, 40), nullptr);
}

TEST(Bitmap, SelectingMovesTheBitmapAndDestroyingItDetachesIt) {
    auto a = DeviceContext::createMemory();
    auto b = DeviceContext::createMemory();
    // A memory context with nothing selected has no target, so drawing reports failure.
    EXPECT_FALSE(a->rectangle(0, 0, 5, 5)); // no bitmap yet
    auto bitmap = Bitmap::create(8, 8, 32);
    // selectBitmap returns the bitmap that was selected before, which is none here.
    EXPECT_EQ(a->selectBitmap(bitmap.get()), nullptr);
    EXPECT_EQ(bitmap->selectedInto(), a.get());
    // A bitmap lives in at most one context: selecting it into b takes it away from a.
    b->selectBitmap(bitmap.get());
    EXPECT_EQ(a->target(), nullptr);
    EXPECT_EQ(b->width(), 8);
    // Destroying a selected bitmap clears the context's target, so later drawing fails instead of
    // writing to freed pixels.
    bitmap.reset();
    EXPECT_EQ(b->target(), nullptr);
    EXPECT_FALSE(b->lineTo(5, 5));

    auto other = Bitmap::create(4, 4, 1);
    b->selectBitmap(other.get());
    // The reverse also holds: destroying the context clears the bitmap's record of where it is
    // selected.
    b.reset();
    EXPECT_EQ(other->selectedInto(), nullptr);
}

// Going from colour to 1 bit, pixels equal to the source's background colour become 1 and all
// others become 0. Pixel 0 is white but not the background, so it gives 0, and pixel 3 stays black
// and gives 0.
TEST(Bitmap, ColourSourceOnOneBitTargetUsesTheSourceBackgroundAsWhite) {
    auto colour = Bitmap::create(4, 1, 32);
    colour->setPixel(0, 0, 0xFFFFFF);
    colour->setPixel(1, 0, 0x00FFFF);
    colour->setPixel(2, 0, 0x00FFFF);
    auto src = DeviceContext::createMemory();
    src->selectBitmap(colour.get());
    src->setBkColor(0x00FFFF);
    auto mono = Bitmap::create(4, 1, 1);
    auto dst = DeviceContext::createMemory();
    dst->selectBitmap(mono.get());
    dst->bitBlt(0, 0, 4, 1, *src, 0, 0, BlitOp::SrcCopy);
    EXPECT_FALSE(mono->bit(0, 0));
    EXPECT_TRUE(mono->bit(1, 0));
    EXPECT_TRUE(mono->bit(2, 0));
    EXPECT_FALSE(mono->bit(3, 0));

    // And back: 0 bits take the text colour, 1 bits the background colour of the target.
    skrivo::testing::TestHost host(4, 1);
    host.dc().setTextColor(0x112233);
    host.dc().setBkColor(0x445566);
    host.dc().bitBlt(0, 0, 4, 1, *dst, 0, 0, BlitOp::SrcCopy);
    EXPECT_EQ(host.pixel(0, 0), 0x112233u);
    EXPECT_EQ(host.pixel(1, 0), 0x445566u);
}

TEST(Resources, IconsAreFortyByFortyColourPictures) {
    for (int32_t id : {Resources::NoteIcon, Resources::LabelIcon}) {
        auto icon = Resources::loadBitmap(id);
        ASSERT_TRUE(icon);
        // Every icon is checked for 40 by 40 pixels at 32 bits, with a small palette of 4 to 16
        // distinct colours.
        EXPECT_EQ(icon->width(), 40);
        EXPECT_EQ(icon->height(), 40);
        EXPECT_EQ(icon->bitsPerPixel(), 32);
        std::set<COLORREF> colours;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                colours.insert(icon->pixel(x, y));
        EXPECT_GE(colours.size(), 4u);
        EXPECT_LE(colours.size(), 16u);
    }
    EXPECT_EQ(Resources::loadBitmap(120)->pixel(20, 20), 0x00FFFFu); // the note is yellow
    // An id with no picture gives null.
    EXPECT_EQ(Resources::loadBitmap(7), nullptr);
}
