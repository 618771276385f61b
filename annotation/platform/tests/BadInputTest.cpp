// Bad input: sizes that are not positive, coordinates near the ends of the integer range, empty polygons,
// huge pens, null contexts, missing faces, colour on one-bit targets.
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

using namespace skrivo;
using skrivo::testing::TestHost;

namespace {

// The ends of the 32-bit range, used as coordinates.
constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;

// Runs a drawing on a host inside a guard band: the host's buffer is the middle of a larger area, and the
// band must stay untouched.
struct GuardedHost {
    static constexpr int32_t w = 64, h = 48, pad = 16;
    // area is declared before dc, so the buffer already exists when dc is made over its middle.
    std::vector<uint32_t> area =
        std::vector<uint32_t>(static_cast<size_t>((w + 2 * pad) * (h + 2 * pad)), 0xDEADBEEF);
    std::unique_ptr<DeviceContext> dc =
        DeviceContext::overPixels(area.data() + pad * (w + 2 * pad) + pad, w, h, (w + 2 * pad) * 4);
    // Checks every cell outside the w x h window for the marker. For example, (0, 0) and (16 + 64,
    // 16) lie in the band.
    bool bandIntact() const {
        for (int32_t y = 0; y < h + 2 * pad; ++y)
            for (int32_t x = 0; x < w + 2 * pad; ++x) {
                const bool inside = x >= pad && x < pad + w && y >= pad && y < pad + h;
                if (!inside && area[static_cast<size_t>(y * (w + 2 * pad) + x)] != 0xDEADBEEF)
                    return false;
            }
        return true;
    }
};

} // namespace

// Each draw runs with each of the five pens on a fresh host, so damage from one draw is reported
// under its own name and pen.
TEST(BadInput, ExtremeCoordinatesAndSizesNeverWriteOutsideTheBuffer) {
    // Points at the extremes mixed with one inside the buffer.
    const POINT farPoints[] = {{lo, lo}, {hi, 10}, {20, hi}, {lo, hi}, {30, 20}};
    const std::vector<std::pair<const char*, std::function<void(DeviceContext&)>>> draws = {
        {"rect", [](DeviceContext& dc) { dc.rectangle(lo, lo, hi, hi); }},
        {"inverted rect", [](DeviceContext& dc) { dc.rectangle(hi, hi, lo, lo); }},
        {"ellipse", [](DeviceContext& dc) { dc.ellipse(lo, lo, hi, hi); }},
        {"far ellipse", [](DeviceContext& dc) { dc.ellipse(hi - 5, hi - 5, hi, hi); }},
        {"round rect", [](DeviceContext& dc) { dc.roundRect(lo, 5, hi, 40, hi, hi); }},
        {"line", [](DeviceContext& dc) { dc.moveTo(lo, lo), dc.lineTo(hi, hi); }},
        {"steep line", [](DeviceContext& dc) { dc.moveTo(10, lo), dc.lineTo(11, hi); }},
        {"polygon", [&](DeviceContext& dc) { dc.polygon(farPoints, 5); }},
        {"polyline", [&](DeviceContext& dc) { dc.polyline(farPoints, 5); }},
        {"fill",
         [](DeviceContext& dc) {
             dc.fillRect(RECT{lo, lo, hi, hi}, Brush::solid(0x123456));
         }},
        {"negative fill",
         [](DeviceContext& dc) {
             // left > right and top > bottom, an inverted rectangle.
             dc.fillRect(RECT{50, 50, 10, 10}, Brush::solid(0x123456));
         }},
        {"text", [](DeviceContext& dc) { dc.textOut(hi - 3, hi - 3, "far away"), dc.textOut(lo, 0, "x"); }},
        {"long text", [](DeviceContext& dc) { dc.textOut(lo / 2, 10, std::string(100000, 'W')); }},
        {"draw text",
         [](DeviceContext& dc) {
             // One rectangle covers the whole range, and n has no width or height at all.
             RECT r{lo, lo, hi, hi};
             dc.drawText("centred in everything", r, DT_Center | DT_VCenter | DT_SingleLine);
             RECT n{5, 5, 5, 5};
             dc.drawText("no room at all", n, DT_WordBreak);
         }},
        {"pixel",
         [](DeviceContext& dc) { dc.setPixel(-1, 0, 1), dc.setPixel(64, 47, 1), dc.setPixel(0, 48, 1); }},
        {"clip outside",
         [](DeviceContext& dc) {
             // The clip reaches past every side of the 64 x 48 buffer. The blit over the whole
             // range must still be held to the buffer.
             dc.setClipRect(RECT{-100, -100, 1000, 1000});
             dc.patBlt(RECT{lo, lo, hi, hi}, RasterOp::Not);
         }},
    };
    // Dashed, wide, INT32_MAX and negative pen widths.
    for (const Pen& pen : {Pen::solid(0xFF), Pen{PenStyle::DashDot, 1, 0xFF}, Pen::solid(0xFF, 40),
                           Pen::solid(0xFF, INT32_MAX), Pen::solid(0xFF, -7)}) {
        for (const auto& [name, draw] : draws) {
            GuardedHost g;
            ASSERT_TRUE(g.dc);
            g.dc->selectPen(pen);
            // The hatched brush makes each filled shape go through the hatch path too.
            g.dc->selectBrush(Brush::hatched(HatchStyle::DiagonalCross, 0xFF00));
            draw(*g.dc);
            EXPECT_TRUE(g.bandIntact()) << name << " pen width " << pen.width;
        }
    }
}

// The coverage mask is shared by every context of a thread; each drawing must leave it clear, or the next
// drawing would paint stray cells.
TEST(BadInput, EveryDrawingLeavesTheSharedMaskClear) {
    // A 120 x 90 white host. Its mask rows are checked after each draw below.
    TestHost host(120, 90, 0xFFFFFF);
    DeviceContext& dc = host.dc();
    auto mono = Bitmap::create(50, 40, 1);
    auto monoDc = DeviceContext::createMemory();
    monoDc->selectBitmap(mono.get());
    const POINT pts[] = {{-30, 5}, {150, 40}, {60, 200}, {10, 30}};
    const std::vector<std::pair<const char*, std::function<void(DeviceContext&)>>> draws = {
        {"styled outline",
         [](DeviceContext& d) {
             d.selectPen(Pen{PenStyle::Dot, 1, 0}), d.rectangle(5, 5, 200, 60);
         }},
        {"wide polygon", [&](DeviceContext& d) { d.selectPen(Pen::solid(0, 9)), d.polygon(pts, 4); }},
        {"ellipse", [](DeviceContext& d) { d.ellipse(-20, -20, 70, 50); }},
        {"hollow pattern blit",
         [](DeviceContext& d) {
             d.selectBrush(Brush::hollow()), d.patBlt(RECT{0, 0, 50, 50}, RasterOp::XorPen);
         }},
        {"text", [](DeviceContext& d) { d.textOut(-5, 70, "Clipped text at the edge"); }},
        {"turned text",
         [](DeviceContext& d) {
             LOGFONT lf = Font::makeLogFont("Arial", 20);
             lf.escapement = 450;
             d.selectFont(Font::create(lf));
             d.textOut(60, 60, "Turned");
         }},
        {"fill",
         [](DeviceContext& d) {
             d.fillRect(RECT{-5, -5, 30, 30}, Brush::hatched(HatchStyle::Cross, 0xFF));
         }},
    };
    CoverageMask& mask = CoverageMask::forThisThread();
    for (const auto& [name, draw] : draws) {
        // Each draw runs on both the 32-bit host and the one-bit context. The clip 3..45 x 3..37
        // fits inside the 50 x 40 bitmap.
        for (DeviceContext* d : {&dc, monoDc.get()}) {
            d->setClipRect(RECT{3, 3, 45, 37});
            draw(*d);
            for (int32_t y = mask.box().top; y < mask.box().bottom; ++y)
                for (int32_t x = 0; x < mask.width(); ++x)
                    ASSERT_EQ(mask.cells(y)[x], 0) << name;
        }
    }
}

// Only rows 10..39 are in the rectangle. The pen must still draw its top row (10) and its bottom
// row (bottom - 1 = 39), with the brush colour between them.
TEST(BadInput, HugeRectangleStillDrawsTheVisibleOutlineAndFill) {
    TestHost host(50, 50, 0xFFFFFF);
    host.dc().selectBrush(Brush::solid(0xFF));
    host.dc().rectangle(lo, 10, hi, 40);
    EXPECT_EQ(host.pixel(25, 10), 0u);    // top edge
    EXPECT_EQ(host.pixel(25, 39), 0u);    // bottom edge
    EXPECT_EQ(host.pixel(25, 20), 0xFFu); // interior
    // Row 5 is above the rectangle and stays white.
    EXPECT_EQ(host.pixel(25, 5), 0xFFFFFFu);
}

// A polygon or polyline with one point, or a negative count, is refused. Zero-width or zero-height
// shapes and empty text report success. A blit with no destination width, or a negative source
// width, is refused. In every case no pixel changes.
TEST(BadInput, DegenerateCallsAreRefusedOrDrawNothing) {
    TestHost host(20, 20, 0xFFFFFF);
    DeviceContext& dc = host.dc();
    const std::vector<uint32_t> before = host.pixels();
    const POINT one[] = {{5, 5}};
    EXPECT_FALSE(dc.polygon(one, 1));
    EXPECT_FALSE(dc.polyline(one, 1));
    EXPECT_FALSE(dc.polygon(one, -3));
    EXPECT_TRUE(dc.rectangle(5, 5, 5, 10));
    EXPECT_TRUE(dc.ellipse(5, 5, 10, 5));
    EXPECT_FALSE(dc.stretchBlt(0, 0, 0, 5, dc, 0, 0, 5, 5, BlitOp::SrcCopy));
    EXPECT_FALSE(dc.stretchBlt(0, 0, 5, 5, dc, 0, 0, -5, 5, BlitOp::SrcCopy));
    EXPECT_TRUE(dc.textOut(0, 0, ""));
    EXPECT_EQ(host.pixels(), before);
}

TEST(BadInput, NullContextIsInertAndMissingFacesFallBack) {
    // The context from a null handle has zero width. Its drawing calls return false or 0, and its
    // pixels read as 0.
    DeviceContext& inert = DeviceContext::from(nullptr);
    EXPECT_EQ(inert.width(), 0);
    EXPECT_FALSE(inert.rectangle(0, 0, 10, 10));
    EXPECT_FALSE(inert.textOut(0, 0, "x"));
    RECT r{0, 0, 10, 10};
    EXPECT_EQ(inert.drawText("x", r, DT_SingleLine), 0);
    EXPECT_EQ(inert.getPixel(0, 0), 0u);

    // A missing face falls back to DejaVu Sans. An extreme height, width and escapement still give
    // a positive height.
    LOGFONT lf = Font::makeLogFont("Face That Does Not Exist", -INT32_MAX);
    lf.width = INT32_MAX;
    lf.escapement = 12345;
    const Font f = Font::create(lf);
    EXPECT_EQ(f.family(), "DejaVu Sans");
    EXPECT_GT(f.height(), 0);
    LOGFONT unterminated;
    // Every byte is 'A', so no character array in the structure has a terminating zero.
    std::memset(&unterminated, 'A', sizeof unterminated);
    EXPECT_GT(Font::create(unterminated).height(), 0);
}

TEST(BadInput, ColourOnAOneBitTargetBecomesBlackOrWhiteByBrightness) {
    auto mono = Bitmap::create(8, 1, 1);
    auto dc = DeviceContext::createMemory();
    dc->selectBitmap(mono.get());
    // 0x7F7F7F and 0x808080 show where grey turns from black to white. 0x0000FF stays black while
    // 0x00FFFF and 0xFF00FF turn white.
    const COLORREF colours[] = {0x000000, 0x7F7F7F, 0x808080, 0xFFFFFF,
                                0x0000FF, 0x00FFFF, 0xFF00FF, 0x404040};
    const bool white[] = {false, false, true, true, false, true, true, false};
    for (int i = 0; i < 8; ++i) {
        // One pixel per colour, in column i of the single row.
        dc->fillRect(RECT{i, 0, i + 1, 1}, Brush::solid(colours[i]));
        EXPECT_EQ(mono->bit(i, 0), white[i]) << std::hex << colours[i];
    }
}
