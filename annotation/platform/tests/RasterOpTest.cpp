// Raster operations: invert twice restores, AND masks, XOR toggles, colours land on the right bytes.
#include "platform/SavedDCState.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <functional>

using namespace skrivo;
using skrivo::testing::TestHost;

namespace {

// A busy background whose fourth bytes are set, so any stray write or byte mix-up shows.
void paintNoise(TestHost& host) {
    // A linear congruential generator gives 24 varied colour bits per pixel, with 0xA5 in the
    // fourth byte.
    uint32_t v = 0x12345678;
    for (auto& p : host.pixels()) {
        v = v * 1664525u + 1013904223u;
        p = 0xA5000000u | (v >> 8);
    }
}

struct Primitive {
    const char* name;
    std::function<void(DeviceContext&)> draw;
};

// The star's edges cross each other, which tests the polygon and polyline against a
// self-intersecting path.
const POINT star[] = {{200, 20}, {250, 180}, {110, 80}, {290, 80}, {150, 180}};

std::vector<Primitive> primitives() {
    return {
        {"rectangle", [](DeviceContext& dc) { dc.rectangle(20, 30, 420, 330); }},
        {"clipped rectangle", [](DeviceContext& dc) { dc.rectangle(-50, 10, 200, 500); }},
        {"ellipse", [](DeviceContext& dc) { dc.ellipse(15, 25, 300, 200); }},
        {"round rectangle", [](DeviceContext& dc) { dc.roundRect(30, 30, 200, 150, 20, 20); }},
        {"polygon", [](DeviceContext& dc) { dc.polygon(star, 5); }},
        {"polyline", [](DeviceContext& dc) { dc.polyline(star, 5); }},
        {"line",
         [](DeviceContext& dc) {
             dc.moveTo(3, 290);
             dc.lineTo(397, 7);
         }},
    };
}

} // namespace

// The parameters are pen width, pen style as a number cast to PenStyle, and whether the brush is
// filled.
class InvertTwice : public ::testing::TestWithParam<std::tuple<int, int, bool>> {};

TEST_P(InvertTwice, RestoresEveryPixel) {
    const auto [width, style, filled] = GetParam();
    for (const Primitive& p : primitives()) {
        TestHost host(400, 300);
        paintNoise(host);
        const std::vector<uint32_t> before = host.pixels();
        DeviceContext& dc = host.dc();
        // The saved state restores the context at the end of each pass.
        SavedDCState saved(dc);
        dc.setRop2(RasterOp::Not);
        dc.selectPen(Pen{static_cast<PenStyle>(style), width, 0x00FF00});
        dc.selectBrush(filled ? Brush::solid(0x123456) : Brush::hollow());
        dc.setBkMode(BackgroundMode::Opaque);
        p.draw(dc);
        size_t changed = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            if (host.pixels()[i] != before[i]) {
                ++changed;
                // NOT flips the 24 colour bits and leaves the fourth byte alone, so every changed
                // pixel must match that exactly.
                ASSERT_EQ(host.pixels()[i], (before[i] & 0xFF000000u) | (~before[i] & 0x00FFFFFFu))
                    << p.name << ": a changed pixel is not the inverse";
            }
        }
        // The drawing must change at least one pixel, or the restore check below would pass
        // without testing anything.
        EXPECT_GT(changed, 0u) << p.name;
        p.draw(dc);
        // Drawing again restores the noise only if the same pixels are inverted once each time.
        EXPECT_EQ(host.pixels(), before) << p.name << " width " << width << " style " << style;
    }
}

// The cases cover styles 0, 1 and 4 with 1-pixel pens, plain pens 3 and 12 wide, and a solid fill
// with pens 1 and 5 wide.
INSTANTIATE_TEST_SUITE_P(PensAndFills, InvertTwice,
                         ::testing::Values(std::make_tuple(1, 0, false), std::make_tuple(1, 1, false),
                                           std::make_tuple(1, 4, false), std::make_tuple(3, 0, false),
                                           std::make_tuple(12, 0, false), std::make_tuple(1, 0, true),
                                           std::make_tuple(5, 0, true)));

TEST(RasterOp, InvertOutlineTouchesOnlyTheFrame) {
    TestHost host(100, 80, 0xFFFFFF);
    DeviceContext& dc = host.dc();
    dc.setRop2(RasterOp::Not);
    dc.selectBrush(Brush::hollow());
    dc.rectangle(10, 20, 50, 60);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            // The right and bottom edges are exclusive, so the one-pixel outline covers columns 10
            // to 49 and rows 20 to 59.
            const bool frame =
                (x >= 10 && x <= 49 && (y == 20 || y == 59)) || (y >= 20 && y <= 59 && (x == 10 || x == 49));
            ASSERT_EQ(host.pixel(x, y), frame ? 0u : 0xFFFFFFu) << x << "," << y;
        }
}

TEST(RasterOp, MaskBlockTurnsWhiteYellowAndKeepsBlackBlack) {
    TestHost host(60, 40, 0xFFFFFF);
    DeviceContext& dc = host.dc();
    dc.fillRect(RECT{0, 20, 60, 40}, Brush::solid(0)); // black "ink" in the lower half
    dc.selectBrush(Brush::solid(0x00FFFF));
    // MaskPen ANDs the brush with the pixel. White AND yellow gives yellow, and black stays black.
    // The patch covers columns 10 to 49 and rows 10 to 29.
    dc.patBlt(RECT{10, 10, 50, 30}, RasterOp::MaskPen);
    EXPECT_EQ(host.pixel(10, 10), 0x00FFFFu);
    EXPECT_EQ(host.pixel(49, 19), 0x00FFFFu);
    EXPECT_EQ(host.pixel(30, 25), 0u);
    EXPECT_EQ(host.pixel(9, 10), 0xFFFFFFu);
    EXPECT_EQ(host.pixel(50, 10), 0xFFFFFFu);
    // (30,30) lies just below the patch, on the black half, so it is unchanged.
    EXPECT_EQ(host.pixel(30, 30), 0u);

    // The same with a shape in mask mode and no outline, as highlights do.
    dc.setRop2(RasterOp::MaskPen);
    dc.selectPen(Pen::null());
    dc.selectBrush(Brush::solid(0xFF00FF));
    // The rectangle is one pixel larger than the host and is clipped. The null pen draws no
    // outline, so only the fill is ANDed in.
    dc.rectangle(0, 0, 61, 41);
    EXPECT_EQ(host.pixel(5, 5), 0xFF00FFu);
    // Pixels already yellow become 0x00FFFF AND 0xFF00FF = 0x0000FF.
    EXPECT_EQ(host.pixel(30, 15), 0x0000FFu); // yellow AND magenta is red
    EXPECT_EQ(host.pixel(30, 35), 0u);
}

TEST(RasterOp, XorPenTogglesAndOtherModesCombineBitwise) {
    struct Case {
        RasterOp op;
        COLORREF expected; // dst 0x336699, pen 0x0F0F0F
    } cases[] = {
        {RasterOp::XorPen, 0x336699 ^ 0x0F0F0F},
        {RasterOp::MergePen, 0x336699 | 0x0F0F0F},
        {RasterOp::MaskPen, 0x336699 & 0x0F0F0F},
        {RasterOp::CopyPen, 0x0F0F0F},
        {RasterOp::NotCopyPen, 0xF0F0F0},
        {RasterOp::Black, 0},
        {RasterOp::White, 0xFFFFFF},
        {RasterOp::Nop, 0x336699},
    };
    for (const Case& c : cases) {
        TestHost host(8, 8, 0x336699);
        DeviceContext& dc = host.dc();
        dc.setRop2(c.op);
        dc.selectPen(Pen::solid(0x0F0F0F));
        dc.moveTo(0, 3);
        dc.lineTo(8, 3);
        EXPECT_EQ(host.pixel(4, 3), c.expected) << static_cast<int>(c.op);
        // A 1-pixel line covers only row 3, so row 4 keeps the background.
        EXPECT_EQ(host.pixel(4, 4), 0x336699u);
    }
}

TEST(RasterOp, ColorrefLandsOnBlueGreenRedBytesAndLeavesTheFourth) {
    TestHost host(4, 4);
    for (auto& p : host.pixels())
        p = 0x7F000000u;
    // The pixel word is stored little-endian, so blue comes first in memory and the 0x7F fourth
    // byte must survive the fill.
    host.dc().fillRect(RECT{0, 0, 4, 4}, Brush::solid(rgb(0x11, 0x22, 0x33)));
    const auto* bytes = reinterpret_cast<const uint8_t*>(host.pixels().data());
    EXPECT_EQ(bytes[0], 0x33); // blue
    EXPECT_EQ(bytes[1], 0x22); // green
    EXPECT_EQ(bytes[2], 0x11); // red
    EXPECT_EQ(bytes[3], 0x7F);
}

TEST(RasterOp, SavedStateComesBackAtScopeEnd) {
    TestHost host(10, 10);
    DeviceContext& dc = host.dc();
    dc.setRop2(RasterOp::XorPen);
    dc.setClipRect(RECT{1, 1, 5, 5});
    {
        // The states nest: each saved state brings back what was set before it.
        SavedDCState s(dc);
        dc.setRop2(RasterOp::Not);
        dc.selectPen(Pen::solid(0xFF, 7));
        dc.setBkMode(BackgroundMode::Transparent);
        dc.clearClip();
        {
            SavedDCState inner(dc);
            dc.setTextColor(0xABCDEF);
        }
        // Leaving the inner scope restores the text colour to its earlier value of 0.
        EXPECT_EQ(dc.textColor(), 0u);
    }
    EXPECT_EQ(dc.rop2(), RasterOp::XorPen);
    EXPECT_EQ(dc.pen().width, 1);
    EXPECT_EQ(dc.bkMode(), BackgroundMode::Opaque);
    // The clip rectangle set before the save comes back after clearClip.
    EXPECT_EQ(dc.clipBox().right, 5);
    // Both saved states have already been restored, so asking to restore the latest one fails.
    EXPECT_FALSE(dc.restoreState(-1));
}
