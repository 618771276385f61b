// Shapes: hatches anchored to the device origin, line pixels, GDI's edge rules, ellipses inside their box,
// alternate filling, clipping of every primitive, stretching.
#include "platform/Resources.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <set>

using namespace skrivo;
using skrivo::testing::TestHost;

namespace {

// COLORREF keeps red in its low byte and blue in its high byte, hence red 0x0000FF and blue
// 0xFF0000. Black is also what these tests expect from the pen a fresh host draws with when no pen
// is selected.
constexpr COLORREF white = 0xFFFFFF, black = 0, red = 0x0000FF, blue = 0xFF0000;

// Collects every pixel whose colour equals c exactly. A std::set compares equal to an expected set
// whatever order the pixels were drawn in, and is empty when no pixel matches.
std::set<std::pair<int, int>> pixelsOf(const TestHost& host, COLORREF c) {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < host.height(); ++y)
        for (int x = 0; x < host.width(); ++x)
            if (host.pixel(x, y) == c)
                s.emplace(x, y);
    return s;
}

} // namespace

// The 8 x 8 cell of each hatch as it appears from the device origin ('#' = hatch colour).
struct HatchCase {
    HatchStyle style;
    // Read as rows[y % 8][x % 8] with device coordinates, so the expected pattern belongs to the
    // device grid and not to the rectangle being filled.
    const char* rows[8];
};

const HatchCase hatchCases[] = {
    {HatchStyle::Horizontal,
     {"........", "........", "........", "........", "########", "........", "........", "........"}},
    {HatchStyle::Vertical,
     {"....#...", "....#...", "....#...", "....#...", "....#...", "....#...", "....#...", "....#..."}},
    {HatchStyle::ForwardDiagonal,
     {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#..", "......#.", ".......#"}},
    {HatchStyle::BackwardDiagonal,
     {".......#", "......#.", ".....#..", "....#...", "...#....", "..#.....", ".#......", "#......."}},
    {HatchStyle::Cross,
     {"....#...", "....#...", "....#...", "....#...", "########", "....#...", "....#...", "....#..."}},
    {HatchStyle::DiagonalCross,
     {"#......#", ".#....#.", "..#..#..", "...##...", "...##...", "..#..#..", ".#....#.", "#......#"}},
};

// Each style is filled at origin (0,0) and at (3,5), in opaque and in transparent mode. The
// expected cell is read at absolute x % 8 and y % 8, so the shifted fill must put its lines on the
// same device pixels. A Horizontal hatch over rows 5 to 28 shows on rows 12, 20 and 28, not on row
// 5 + 4.
TEST(Hatch, SixStylesAreAnchoredToTheDeviceOriginInOpaqueAndTransparentMode) {
    for (const HatchCase& c : hatchCases) {
        for (const POINT origin : {POINT{0, 0}, POINT{3, 5}}) {
            for (const bool opaque : {true, false}) {
                TestHost host(40, 40, white);
                DeviceContext& dc = host.dc();
                dc.setBkMode(opaque ? BackgroundMode::Opaque : BackgroundMode::Transparent);
                dc.setBkColor(red);
                dc.fillRect(RECT{origin.x, origin.y, origin.x + 24, origin.y + 24},
                            Brush::hatched(c.style, blue));
                for (int y = origin.y; y < origin.y + 24; ++y)
                    for (int x = origin.x; x < origin.x + 24; ++x) {
                        const bool line = c.rows[y % 8][x % 8] == '#';
                        // Hatch lines take the brush colour. The gaps take the red background only
                        // in opaque mode, and otherwise keep the white the host was cleared to.
                        const COLORREF want = line ? blue : (opaque ? red : white);
                        ASSERT_EQ(host.pixel(x, y), want)
                            << "style " << static_cast<int>(c.style) << " at " << x << "," << y;
                    }
                // The fill's right edge is exclusive, so the pixel at origin.x + 24 stays white.
                EXPECT_EQ(host.pixel(origin.x + 24, origin.y), white);
            }
        }
    }
}

struct LineCase {
    POINT from, to;
    std::set<std::pair<int, int>> pixels;
};

// The end point is left out, so (2,5) to (7,5) blackens x 2 to 6, and a zero-length line draws
// nothing. On shallow diagonals, halves round to the larger y. From (0,0) to (4,2), the exact y
// values 0, 0.5, 1 and 1.5 give rows 0, 1, 1 and 2. Leftward from (6,0) to (0,3), the steps are
// mirrored the same way.
TEST(Line, OnePixelLinesLeaveOutTheirLastPixel) {
    const LineCase cases[] = {
        {{2, 5}, {7, 5}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}}},
        {{7, 5}, {2, 5}, {{7, 5}, {6, 5}, {5, 5}, {4, 5}, {3, 5}}},
        {{4, 1}, {4, 4}, {{4, 1}, {4, 2}, {4, 3}}},
        {{0, 0}, {4, 4}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {{0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {{6, 0}, {0, 3}, {{6, 0}, {5, 1}, {4, 1}, {3, 2}, {2, 2}, {1, 3}}},
        {{3, 3}, {3, 3}, {}},
    };
    for (const LineCase& c : cases) {
        TestHost host(10, 10, white);
        host.dc().moveTo(c.from.x, c.from.y);
        host.dc().lineTo(c.to.x, c.to.y);
        EXPECT_EQ(pixelsOf(host, black), c.pixels)
            << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y;
        // The current position ends on the end point even though that pixel is not drawn,
        // including for the zero-length line.
        EXPECT_EQ(host.dc().currentPosition().x, c.to.x);
    }
}

// A dash repeats every 24 pixels from the line's start: x % 24 below 18 is ink. So x 18 to 23 and
// 42 to 47 are gaps, painted red in opaque mode and left white in transparent mode.
TEST(Line, DashedPenRepeatsEighteenOnSixOffAndFillsGapsOnlyWhenOpaque) {
    for (const bool opaque : {true, false}) {
        TestHost host(60, 4, white);
        DeviceContext& dc = host.dc();
        dc.setBkMode(opaque ? BackgroundMode::Opaque : BackgroundMode::Transparent);
        dc.setBkColor(red);
        dc.selectPen(Pen{PenStyle::Dash, 1, black});
        dc.moveTo(0, 1);
        dc.lineTo(60, 1);
        for (int x = 0; x < 60; ++x) {
            const bool on = x % 24 < 18;
            EXPECT_EQ(host.pixel(x, 1), on ? black : (opaque ? red : white)) << x;
        }
    }
}

// A 5-pixel pen on row 20 covers rows 18 to 22, two rows on either side, and nothing at row 17 or
// row 23.
TEST(Line, WidePenCoversItsWidthAcrossTheLine) {
    TestHost host(40, 40, white);
    host.dc().selectPen(Pen::solid(black, 5));
    host.dc().moveTo(5, 20);
    host.dc().lineTo(35, 20);
    for (int y = 15; y < 26; ++y)
        EXPECT_EQ(host.pixel(20, y), (y >= 18 && y <= 22) ? black : white) << y;
}

// With the default pen, the outline lies on columns 10 to 19 and rows 10 to 14, with the brush
// inside. inkBounds reports an exclusive right and bottom, since (19,14) is ink yet right is 20.
// With the null pen, the fill alone stops one pixel earlier, at column 18 and row 13, which reads
// as 19 and 14.
TEST(Rectangle, OutlineOnLeftToRightMinusOneAndNullPenAreaOneSmaller) {
    TestHost host(40, 30, white);
    DeviceContext& dc = host.dc();
    dc.selectBrush(Brush::solid(red));
    dc.rectangle(10, 10, 20, 15);
    EXPECT_EQ(host.inkBounds(white).right, 20);
    EXPECT_EQ(host.inkBounds(white).bottom, 15);
    EXPECT_EQ(host.pixel(10, 10), black);
    EXPECT_EQ(host.pixel(19, 14), black);
    EXPECT_EQ(host.pixel(11, 11), red);
    EXPECT_EQ(host.pixel(18, 13), red);

    TestHost bare(40, 30, white);
    bare.dc().selectPen(Pen::null());
    bare.dc().selectBrush(Brush::solid(red));
    bare.dc().rectangle(10, 10, 20, 15);
    const RECT b = bare.inkBounds(white);
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.top, 10);
    EXPECT_EQ(b.right, 19);
    EXPECT_EQ(b.bottom, 14);
}

// In each box, the ink bounds equal the box exactly, so the ellipse touches all four sides within
// right - 1 and bottom - 1. The centre and corner checks skip the 7-pixel-wide box.
TEST(Ellipse, LiesInsideItsBoxAndTouchesEverySide) {
    for (const RECT box : {RECT{10, 20, 50, 44}, RECT{3, 3, 10, 8}, RECT{0, 0, 61, 61}}) {
        TestHost host(80, 80, white);
        host.dc().selectBrush(Brush::solid(red));
        host.dc().ellipse(box.left, box.top, box.right, box.bottom);
        const RECT b = host.inkBounds(white);
        EXPECT_EQ(b.left, box.left);
        EXPECT_EQ(b.top, box.top);
        EXPECT_EQ(b.right, box.right);
        EXPECT_EQ(b.bottom, box.bottom);
        if (box.right - box.left > 10) {
            EXPECT_EQ(host.pixel((box.left + box.right) / 2, (box.top + box.bottom) / 2), red);
            EXPECT_EQ(host.pixel(box.left, box.top), white); // corners are outside the ellipse
        }
    }
}

// A 6-pixel pen on the 20 to 60 frame may reach at most 4 pixels beyond the box. With the hollow
// brush, the centre stays white.
TEST(Ellipse, WidePenStaysCentredOnTheFrame) {
    TestHost host(80, 80, white);
    host.dc().selectPen(Pen::solid(black, 6));
    host.dc().selectBrush(Brush::hollow());
    host.dc().ellipse(20, 20, 60, 60);
    const RECT b = host.inkBounds(white);
    EXPECT_GE(b.left, 16);
    EXPECT_LE(b.right, 64);
    EXPECT_EQ(host.pixel(40, 40), white);
}

// A wide pen covers every point within half its width of the outline, as GDI draws it: an ellipse whose pen
// is wider than its box is a solid blot like a rectangle with that pen, never a ring with a hole.
TEST(Ellipse, AWidePenCoversEveryPixelNearTheOutline) {
    struct Case {
        RECT box;
        int32_t pen;
    };
    const Case cases[] = {
        {{30, 30, 40, 40}, 12}, // square box, pen a little wider
        {{30, 30, 36, 36}, 40}, // pen far wider
        {{20, 35, 70, 43}, 10}, // flat box: the pen is wider than its height only
        {{35, 20, 41, 70}, 8},  // tall box
        {{40, 40, 42, 42}, 3},  // tiny box
        {{25, 25, 45, 45}, 21}, // pen just wider than the box
        {{10, 40, 90, 50}, 6},  // flat box, pen narrower than it: the ring's inner edge has cusps
        {{20, 20, 80, 80}, 9},  // an ordinary ring
    };
    for (const Case& c : cases) {
        // The outline through the centres of the box's outermost pixels, sampled densely.
        const double cx = (c.box.left + c.box.right - 1) / 2.0, cy = (c.box.top + c.box.bottom - 1) / 2.0;
        const double rx = (c.box.right - c.box.left - 1) / 2.0, ry = (c.box.bottom - c.box.top - 1) / 2.0;
        std::vector<std::pair<double, double>> outline;
        // Even for the largest radius, 39.5 on box 10 to 90, neighbouring samples are about 0.17
        // pixel apart. That is small beside the one-pixel margin below.
        for (int i = 0; i < 1500; ++i) {
            const double a = 2 * M_PI * i / 1500;
            outline.emplace_back(cx + rx * std::cos(a), cy + ry * std::sin(a));
        }
        auto distance = [&](int32_t x, int32_t y) {
            double best = 1e9;
            for (const auto& [px, py] : outline)
                best = std::min(best, std::hypot(px - x, py - y));
            return best;
        };
        for (const bool hollow : {true, false}) {
            TestHost host(100, 100, white);
            host.dc().selectPen(Pen::solid(black, c.pen));
            host.dc().selectBrush(hollow ? Brush::hollow() : Brush::solid(red));
            host.dc().ellipse(c.box.left, c.box.top, c.box.right, c.box.bottom);
            int32_t holes = 0;
            const int32_t reach = c.pen / 2;
            for (int32_t y = std::max(0, c.box.top - reach); y < std::min(100, c.box.bottom + reach); ++y)
                for (int32_t x = std::max(0, c.box.left - reach); x < std::min(100, c.box.right + reach); ++x)
                    if (distance(x, y) <= c.pen / 2.0 - 1)
                        holes += host.pixel(x, y) != black;
            EXPECT_EQ(holes, 0) << c.box.left << "," << c.box.top << " pen " << c.pen << " hollow " << hollow;
            // Still centred on the frame: it reaches no further than half the pen beyond the box.
            const RECT b = host.inkBounds(white);
            // Allows one pixel of rounding past half the pen. For left 30 and pen 12, ink may
            // start no further left than 23.
            EXPECT_GE(b.left, c.box.left - c.pen / 2 - 1);
            EXPECT_LE(b.right, c.box.right + c.pen / 2 + 1);
        }
    }
}

// A corner width of 6 gives radius 3, while the 9-pixel pen reaches 4 to each side. The middle of
// each side and (21,21) beside the corner must be black, and the centre stays white.
TEST(RoundRect, AWidePenOnTightCornersKeepsEveryEdge) {
    TestHost host(100, 100, white);
    host.dc().selectPen(Pen::solid(black, 9));
    host.dc().selectBrush(Brush::hollow());
    host.dc().roundRect(20, 20, 80, 70, 6, 6); // corner radius 3 < half the pen
    for (const POINT p : {POINT{50, 20}, POINT{50, 69}, POINT{20, 45}, POINT{79, 45}, POINT{21, 21}})
        EXPECT_EQ(host.pixel(p.x, p.y), black) << p.x << "," << p.y;
    EXPECT_EQ(host.pixel(50, 45), white);
}

// The 20 by 20 corner ellipse rounds off pixel (10,10). The top edge's midpoint carries the pen,
// and (40,30) carries the red brush.
TEST(RoundRect, KeepsItsCornersRoundAndItsBox) {
    TestHost host(80, 80, white);
    host.dc().selectBrush(Brush::solid(red));
    host.dc().roundRect(10, 10, 70, 50, 20, 20);
    const RECT b = host.inkBounds(white);
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.right, 70);
    EXPECT_EQ(b.bottom, 50);
    EXPECT_EQ(host.pixel(10, 10), white);
    EXPECT_EQ(host.pixel(40, 10), black);
    EXPECT_EQ(host.pixel(40, 30), red);
}

// The null pen leaves only the fill. Under alternate filling, a ray from the inner pentagon
// crosses two edges, so the pentagon stays empty while the spikes are filled.
TEST(Polygon, AlternateFillLeavesTheCentreOfAPentagramEmpty) {
    TestHost host(200, 200, white);
    DeviceContext& dc = host.dc();
    dc.selectPen(Pen::null());
    dc.selectBrush(Brush::solid(blue));
    const POINT star[] = {{100, 10}, {153, 173}, {14, 72}, {186, 72}, {47, 173}};
    dc.polygon(star, 5);
    EXPECT_EQ(host.pixel(100, 100), white); // the inner pentagon is crossed twice
    EXPECT_EQ(host.pixel(100, 40), blue);   // top spike
    EXPECT_EQ(host.pixel(40, 80), blue);    // left spike
    EXPECT_EQ(host.pixel(5, 5), white);
}

// Two points still draw the edge between them and succeed. A count below 2, or a null array, makes
// polygon return false.
TEST(Polygon, TwoPointsDrawOnlyTheOutlineAndFewerAreRefused) {
    TestHost host(20, 20, white);
    const POINT pts[] = {{2, 2}, {12, 2}};
    EXPECT_TRUE(host.dc().polygon(pts, 2));
    EXPECT_EQ(host.pixel(7, 2), black);
    EXPECT_FALSE(host.dc().polygon(pts, 1));
    EXPECT_FALSE(host.dc().polygon(pts, 0));
    EXPECT_FALSE(host.dc().polygon(nullptr, 3));
}

// Each drawing runs on a host clipped to 100 by 80 at (50,40) and on an unclipped host. Inside the
// clip, the two must match pixel for pixel. Outside it, the clipped host keeps its grey. At least
// one inside pixel must change, so a drawing that misses the clip fails.
TEST(Clip, EveryPrimitiveStaysInsideTheClipRectangleAndDrawsTheSameThere) {
    const RECT clip{50, 40, 150, 120};
    auto source = Bitmap::create(4, 4, 32);
    // Sixteen grey levels from 0 to 0xE1E1E1, so each stretched source pixel differs from its
    // neighbours.
    for (int i = 0; i < 16; ++i)
        source->setPixel(i % 4, i / 4, static_cast<COLORREF>(i * 0x0F0F0F));
    auto srcDc = DeviceContext::createMemory();
    srcDc->selectBitmap(source.get());
    const POINT pts[] = {{20, 20}, {180, 60}, {100, 150}, {30, 130}};
    const std::vector<std::pair<const char*, std::function<void(DeviceContext&)>>> draws = {
        {"line", [](DeviceContext& dc) { dc.moveTo(0, 0), dc.lineTo(199, 159); }},
        {"wide polyline", [&](DeviceContext& dc) { dc.selectPen(Pen::solid(red, 9)), dc.polyline(pts, 4); }},
        {"rectangle", [](DeviceContext& dc) { dc.rectangle(30, 30, 170, 130); }},
        {"hatched rectangle",
         [](DeviceContext& dc) {
             dc.selectBrush(Brush::hatched(HatchStyle::Cross, red)), dc.rectangle(0, 0, 200, 160);
         }},
        {"ellipse",
         [](DeviceContext& dc) { dc.selectBrush(Brush::solid(red)), dc.ellipse(10, 10, 190, 150); }},
        {"round rectangle", [](DeviceContext& dc) { dc.roundRect(40, 30, 160, 130, 30, 30); }},
        {"polygon", [&](DeviceContext& dc) { dc.selectBrush(Brush::solid(blue)), dc.polygon(pts, 4); }},
        {"fill",
         [](DeviceContext& dc) {
             dc.fillRect(RECT{0, 0, 200, 160}, Brush::solid(red));
         }},
        {"pattern blit",
         [](DeviceContext& dc) {
             // Not inverts the destination, turning 0x808080 into 0x7F7F7F, so the inside count is
             // non-zero.
             dc.patBlt(RECT{0, 0, 200, 160}, RasterOp::Not);
         }},
        {"stretch",
         [&](DeviceContext& dc) { dc.stretchBlt(0, 0, 200, 160, *srcDc, 0, 0, 4, 4, BlitOp::SrcCopy); }},
        {"text",
         [](DeviceContext& dc) {
             dc.selectFont(Font::create(Font::makeLogFont("Arial", -60)));
             dc.textOut(20, 50, "WWWWWW");
         }},
        {"draw text",
         [](DeviceContext& dc) {
             RECT r{0, 0, 200, 160};
             dc.selectFont(Font::create(Font::makeLogFont("Arial", -40)));
             dc.drawText("clipped text everywhere and more", r, DT_WordBreak);
         }},
        {"pixels",
         [](DeviceContext& dc) {
             // Points (i, i % 160) fall inside the clip only for i from 50 to 119, on rows 50 to
             // 119.
             for (int i = 0; i < 200; ++i)
                 dc.setPixel(i, i % 160, red);
         }},
    };
    for (const auto& [name, draw] : draws) {
        // Both hosts start grey, so white and black drawings both show as changes.
        TestHost clipped(200, 160, 0x808080), full(200, 160, 0x808080);
        clipped.dc().setClipRect(clip);
        draw(clipped.dc());
        draw(full.dc());
        size_t inside = 0;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 200; ++x) {
                if (contains(clip, x, y)) {
                    ASSERT_EQ(clipped.pixel(x, y), full.pixel(x, y)) << name << " at " << x << "," << y;
                    inside += clipped.pixel(x, y) != 0x808080;
                } else {
                    ASSERT_EQ(clipped.pixel(x, y), 0x808080u) << name << " outside at " << x << "," << y;
                }
            }
        EXPECT_GT(inside, 0u) << name;
    }
}

// Doubling 3 by 2 pixels into 6 by 4 at (1,1) turns each source pixel into a 2 by 2 block. Offset
// (x,y) takes source pixel (x/2, y/2); for example, (5,3) gets source (2,1), which is colors[5].
// Pixels (7,1) and (0,0) lie just outside the destination.
TEST(StretchBlt, TwiceTheSizeMakesTwoByTwoBlocks) {
    auto source = Bitmap::create(3, 2, 32);
    const COLORREF colors[6] = {0x000011, 0x002200, 0x330000, 0x444444, 0x550055, 0x006666};
    for (int i = 0; i < 6; ++i)
        source->setPixel(i % 3, i / 3, colors[i]);
    auto src = DeviceContext::createMemory();
    src->selectBitmap(source.get());
    TestHost host(10, 6, white);
    EXPECT_TRUE(host.dc().stretchBlt(1, 1, 6, 4, *src, 0, 0, 3, 2, BlitOp::SrcCopy));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(host.pixel(1 + x, 1 + y), colors[(y / 2) * 3 + x / 2]) << x << "," << y;
    EXPECT_EQ(host.pixel(7, 1), white);
    EXPECT_EQ(host.pixel(0, 0), white);

    // Exclusive-or twice restores, as icon rubber bands need.
    const std::vector<uint32_t> before = host.pixels();
    // Scales 3 by 2 onto 9 by 5. Both calls use the same mapping, and the test expects the second
    // exclusive-or to cancel the first.
    host.dc().stretchBlt(0, 0, 9, 5, *src, 0, 0, 3, 2, BlitOp::SrcInvert);
    EXPECT_NE(host.pixels(), before);
    host.dc().stretchBlt(0, 0, 9, 5, *src, 0, 0, 3, 2, BlitOp::SrcInvert);
    EXPECT_EQ(host.pixels(), before);
}

// On a 1-bit bitmap, a clear bit is black and a set bit is white. The default pen clears columns 2
// to 9 on rows 2 to 7, the white brush sets the inside, and (10,8), past the exclusive corner,
// reads as set.
TEST(OneBit, DrawingOnAOneBitBitmapAndTheCheckerboardPattern) {
    auto bitmap = Bitmap::create(32, 16, 1);
    auto dc = DeviceContext::createMemory();
    dc->selectBitmap(bitmap.get());
    EXPECT_EQ(dc->bitsPerPixel(), 1);
    dc->rectangle(2, 2, 10, 8); // black pen, white brush
    EXPECT_FALSE(bitmap->bit(2, 2));
    EXPECT_TRUE(bitmap->bit(4, 4));
    EXPECT_FALSE(bitmap->bit(9, 7));
    EXPECT_TRUE(bitmap->bit(10, 8));
    // Leftmost pixel in the most significant bit.
    EXPECT_EQ(bitmap->row(2)[0], 0xC0); // pixels 0 and 1 white, 2 to 7 black
    EXPECT_EQ(bitmap->row(2)[1], 0x3F); // pixels 8 and 9 black, 10 to 15 white
}

TEST(OneBit, CheckerboardMaskLeavesEveryOtherPixelBlack) {
    auto checker = Resources::loadBitmap(Resources::Checkerboard);
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->width(), 8);
    EXPECT_EQ(checker->bitsPerPixel(), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(checker->bit(x, y), (x + y) % 2 != 0);

    auto bitmap = Bitmap::create(24, 12, 1);
    auto dc = DeviceContext::createMemory();
    dc->selectBitmap(bitmap.get());
    dc->selectBrush(Brush::pattern(checker.get()));
    // MaskPen ANDs the pattern into the bitmap. Inside columns 4 to 19 and rows 2 to 9, bits with
    // an even x + y are cleared and odd ones stay set. Everything outside stays set.
    dc->patBlt(RECT{4, 2, 20, 10}, RasterOp::MaskPen);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool inside = x >= 4 && x < 20 && y >= 2 && y < 10;
            EXPECT_EQ(bitmap->bit(x, y), !inside || (x + y) % 2 != 0) << x << "," << y;
        }

    // On colour the same brush darkens every other pixel of a shadow, anchored to the device origin.
    TestHost host(16, 16, 0x00FFFF);
    // On a yellow host, the same brush, anchored to the device origin, blackens pixels with an
    // even x + y, such as (8,8), and leaves (9,8) yellow. The 17-pixel shape overhangs the
    // 16-pixel host, so the pixels checked are covered.
    host.dc().selectBrush(Brush::pattern(checker.get()));
    host.dc().selectPen(Pen::null());
    host.dc().setRop2(RasterOp::MaskPen);
    host.dc().roundRect(0, 0, 17, 17, 6, 6);
    EXPECT_EQ(host.pixel(8, 8), 0u);
    EXPECT_EQ(host.pixel(9, 8), 0x00FFFFu);
}
