// Rectangle, ellipse and highlight: creation, moving, resizing, hit tests, handles, drawing and burning in,
// through the headless host.
#include "objects/AEllipse.h"
#include "objects/AHilite.h"
#include "objects/ARectangle.h"
#include "platform/Bitmap.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

using namespace skrivo;
using skrivo::testing::TestHost;

namespace {

// Fixture for the box kinds. Each test gets its own 400 x 300 headless host and a view state that
// starts at scale 1 with no offset, so window and image coordinates are equal unless a test calls
// setView. Objects keep a reference to `state`, so a later change to `state.view` or `state.clip`
// also changes how an existing box is seen.
class BoxKindsTest : public ::testing::Test {
protected:
    // The window has to be set before any box is made, because the kinds read the host window from
    // the state they reference.
    BoxKindsTest() { state.window = host.hwnd(); }

    void setView(double scale, int32_t ox, int32_t oy, uint16_t dx, uint16_t dy) {
        // The view is replaced as a whole: origin in image units, offsets in window pixels
        // (uint16_t, so never negative).
        state.view = ViewTransform{scale, ox, oy, dx, dy};
    }
    // Builds a box directly in image units. UpdateHandles is called so that the handle rectangles
    // match the box before the test moves, hits or invalidates it.
    template <typename T>
    std::unique_ptr<T> box(int32_t l, int32_t t, int32_t w, int32_t h) {
        auto b = std::make_unique<T>(state);
        b->left = l;
        b->top = t;
        b->width = w;
        b->height = h;
        b->UpdateHandles();
        return b;
    }

    TestHost host{400, 300};
    ViewState state;
};

} // namespace

// imageX(13) = 0 + (13 - 10) / 2 = 1.5, which becomes 1. imageX(7) = (7 - 10) / 2 = -1.5, which
// becomes -1 rather than the -2 that flooring would give.
TEST_F(BoxKindsTest, ConversionsTruncateTowardZero) {
    setView(2.0, 0, 0, 10, 0);
    EXPECT_EQ(state.view.imageX(10 + 3), 1); // 1.5 truncates to 1
    setView(2.0, 0, 0, 10, 0);
    EXPECT_EQ(state.view.imageX(10 - 3), -1); // -1.5 truncates toward zero
    setView(0.75, 5, 0, 0, 0);
    EXPECT_EQ(state.view.windowX(9), 3); // (9 - 5) * 0.75
}

// The mouse positions are window coordinates seen through scale 2 with offset (10, 20). The start
// (300, 200) maps to image (145, 90) and the end (100, 50) to (45, 15). The box is normalised to
// left 45, top 15, width 100, height 75.
TEST_F(BoxKindsTest, CreationFromBottomRightToTopLeft) {
    setView(2.0, 0, 0, 10, 20);
    ARectangle r(state);
    r.BeginCreate(300, 200);
    r.DragCreate(200, 120);
    r.DragCreate(100, 50);
    // Each drag erased the previous rubber band: only the last one shows (the service's invalidation after
    // creation repaints it away).
    EXPECT_EQ(host.pixel(200, 150), 0xFFFFFFu);
    // (200, 150) lies on the left edge of the second band, (200..300) x (120..200), which is now
    // white again. (100, 100) lies on the left edge of the last band, (100..300) x (50..200).
    EXPECT_EQ(host.pixel(100, 100), 0u);
    r.EndCreate(100, 50);
    EXPECT_EQ(r.left, 45);
    EXPECT_EQ(r.top, 15);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.height, 75);
    // Every device context taken while dragging has been released.
    EXPECT_EQ(host.outstandingDCs(), 0);
}

// The box is window (200..300) x (100..150) at scale 1, and handle 3 is its bottom-right corner.
// Ending at x = 150, left of the old left edge 200, flips the box: left becomes 150 and width 200
// - 150 = 50. The vertical extent stays as it was.
TEST_F(BoxKindsTest, ResizingAcrossTheOppositeCornerMirrors) {
    auto r = box<ARectangle>(200, 100, 100, 50);
    const int32_t handle = 3;
    r->BeginResize(300, 150, handle);
    r->DragResize(220, 150);
    r->EndResize(150, 150);
    EXPECT_EQ(r->left, 150);
    EXPECT_EQ(r->width, 50);
    EXPECT_EQ(r->top, 100);
    EXPECT_EQ(r->height, 50);
    EXPECT_EQ(r->activeHandle, 0);
    // Only the low 24 colour bits are compared. The XOR rubber band drawn while dragging has been
    // fully erased again.
    for (uint32_t p : host.pixels())
        ASSERT_EQ(p & 0xFFFFFFu, 0xFFFFFFu);
}

// At scale 2 the mouse moves (20, 40) window pixels between BeginMove and EndMove, which is (10,
// 20) image units, so left goes 10 to 20 and top 10 to 30. The handles move with the box, 12 image
// units outside it.
TEST_F(BoxKindsTest, MovingFollowsTheMouseInImageUnits) {
    setView(2.0, 0, 0, 0, 0);
    auto r = box<ARectangle>(10, 10, 20, 20);
    r->BeginMove(30, 30);
    r->DragMove(40, 50);
    r->EndMove(50, 70);
    EXPECT_EQ(r->left, 20);
    EXPECT_EQ(r->top, 30);
    EXPECT_EQ(r->handles[0].left, 20 - 12);
    ASSERT_GE(host.invalidations.size(), 2u);
    EXPECT_TRUE(host.invalidations.back().erase);
}

// At scale 1 the box's edges are x = 100 and 200, y = 100 and 160. A hollow box counts as hit
// within 3 pixels on either side of an edge, so 4 pixels away misses.
TEST_F(BoxKindsTest, HollowRectangleIsHitNearItsOutlineOnlyAndFilledEverywhere) {
    auto r = box<ARectangle>(100, 100, 100, 60); // window box 100..200 x 100..160
    struct Probe {
        int32_t x, y;
        bool hollowHit, filledHit;
    };
    const Probe probes[] = {
        {97, 130, true, true},   // 3 outside the left edge
        {103, 130, true, true},  // 3 inside
        {96, 130, false, false}, // 4 outside
        {104, 130, false, true}, // 4 inside: only a filled box
        {150, 130, false, true}, // centre
        {150, 97, true, true},   // above the top edge
        {203, 163, true, true},  // corner, both bands
    };
    for (const Probe& p : probes)
        EXPECT_EQ(r->HitTest(p.x, p.y), p.hollowHit ? 1 : 0) << p.x << "," << p.y;
    // backMode 2 (opaque) makes the whole interior hit.
    r->backMode = 2;
    for (const Probe& p : probes)
        EXPECT_EQ(r->HitTest(p.x, p.y), p.filledHit ? 1 : 0) << p.x << "," << p.y;
    r->backMode = 1;
    // A hatch with backMode 1 still counts as filled. HitInside answers for the interior whatever
    // the fill is.
    r->hatch = 3; // hatched counts as filled
    EXPECT_EQ(r->HitTest(150, 130), 1);
    EXPECT_EQ(r->HitInside(150, 130), 1);
}

// The ellipse is inscribed in (100..200) x (100..160). (100, 130) is the left end of its
// horizontal axis. (101, 101) is inside the box but outside the ring.
TEST_F(BoxKindsTest, HollowEllipseIsHitOnItsRingOnly) {
    auto e = box<AEllipse>(100, 100, 100, 60);
    EXPECT_EQ(e->HitTest(150, 130), 0);
    EXPECT_EQ(e->HitTest(100, 130), 1); // on the outline
    EXPECT_EQ(e->HitTest(101, 101), 0); // box corner, outside the ellipse
    EXPECT_EQ(e->HitInside(150, 130), 1);
    e->backMode = 2;
    EXPECT_EQ(e->HitTest(150, 130), 1);
}

// At scale 2 the box's window corners are (100, 100) and (180, 160). The handle squares stay 10 x
// 10 window pixels, and their centres lie 7 x 2 = 14 pixels diagonally outside each corner.
TEST_F(BoxKindsTest, HandlesStayTenPixelsAtAnyScaleAndMoveOutward) {
    setView(2.0, 0, 0, 0, 0);
    auto r = box<ARectangle>(50, 50, 40, 30); // window corners (100, 100) and (180, 160)
    for (int32_t i = 0; i < 4; ++i) {
        const RECT s = r->handleSquare(i);
        EXPECT_EQ(s.right - s.left, 10);
        EXPECT_EQ(s.bottom - s.top, 10);
    }
    // Handle 1's centre: 7 image units outside the corner, times the scale.
    const RECT s1 = r->handleSquare(0);
    EXPECT_EQ(s1.left + 5, 100 - 14);
    EXPECT_EQ(s1.top + 5, 100 - 14);
    const RECT s3 = r->handleSquare(2);
    EXPECT_EQ(s3.left + 5, 180 + 14);
    EXPECT_EQ(s3.top + 5, 160 + 14);
    // Hit order 1 to 4, bounds inclusive.
    EXPECT_EQ(r->handleAt(s1.left, s1.top), 1);
    EXPECT_EQ(r->handleAt(s3.right, s3.bottom), 3);
    EXPECT_EQ(r->handleAt(140, 130), 0);
}

// Handles are drawn by inverting, so drawing them a second time restores the pixels exactly.
TEST_F(BoxKindsTest, HandlesDrawnTwiceLeaveTheWindowUnchanged) {
    auto r = box<ARectangle>(50, 50, 40, 30);
    state.clip = RECT{0, 0, 400, 300};
    r->Draw(nullptr);
    const std::vector<uint32_t> before = host.pixels();
    r->drawHandles();
    const RECT s = r->handleSquare(0);
    EXPECT_EQ(host.pixel(s.left + 1, s.top + 1), 0u); // white inverted to black
    r->drawHandles();
    EXPECT_EQ(host.pixels(), before);
}

// Scale 2 with offset 10 puts the box at window (30..130) x (30..70). The clip ends at x = 100, so
// the part beyond it stays white.
TEST_F(BoxKindsTest, DrawingFollowsTheBrushRuleAndTheClip) {
    setView(2.0, 0, 0, 10, 10);
    state.clip = RECT{0, 0, 100, 300};
    auto r = box<ARectangle>(10, 10, 50, 20); // window 30..130 x 30..70
    r->foreColor = 0x0000FF;
    r->backMode = 2;
    r->Draw(&host.dc());
    EXPECT_EQ(host.pixel(30, 50), 0x0000FFu);  // outline
    EXPECT_EQ(host.pixel(60, 50), 0x0000FFu);  // solid fill in opaque mode
    EXPECT_EQ(host.pixel(110, 50), 0xFFFFFFu); // beyond the clip
    // The context's state is restored after drawing.
    EXPECT_EQ(host.dc().rop2(), RasterOp::CopyPen);
    EXPECT_EQ(host.dc().clipBox().right, 400);
}

// The seventh value of the body is backMode 200. The first Draw turns it into 1 (transparent), so
// the box is drawn hollow with the outline in colour FF.
TEST_F(BoxKindsTest, FirstDrawTurnsBackMode200IntoTransparent) {
    auto r = ARectangle::fromBody(state, " 10 10 50 50 1 0 200 100 FF FFFFFF");
    EXPECT_EQ(r->backMode, 200);
    r->Draw(&host.dc());
    EXPECT_EQ(r->backMode, 1);
    EXPECT_EQ(host.pixel(35, 35), 0xFFFFFFu); // hollow
    EXPECT_EQ(host.pixel(10, 35), 0x0000FFu);
}

// The host is white with a black row at y = 120. The highlight ANDs its colour with what is there:
// white AND 0x00FFFF gives 0x00FFFF, black stays black. It covers x 50..150, so 151 is untouched.
TEST_F(BoxKindsTest, HighlightAndsItsColourWithTheWindow) {
    host.fill(0xFFFFFF);
    for (int32_t x = 0; x < 400; ++x)
        host.dc().setPixel(x, 120, 0); // a line of "ink"
    auto h = box<AHilite>(50, 100, 100, 40);
    h->backColor = 0x00FFFF;
    h->Draw(&host.dc());
    EXPECT_EQ(host.pixel(60, 110), 0x00FFFFu);
    EXPECT_EQ(host.pixel(60, 120), 0u);
    EXPECT_EQ(host.pixel(150, 140), 0x00FFFFu); // size is width + 1 by height + 1
    EXPECT_EQ(host.pixel(151, 110), 0xFFFFFFu);
}

// The highlight covers 16 x 16 = 256 bits at (8..23) x (8..23). Neighbouring bits alternate, so
// exactly half (128) are cleared, and a bit outside the box stays set.
TEST_F(BoxKindsTest, HighlightBurnedIntoOneBitBitmapIsACheckerboard) {
    auto bitmap = Bitmap::create(64, 64, 1);
    auto h = box<AHilite>(8, 8, 15, 15);
    h->DrawOnBitmap(*bitmap);
    int32_t black = 0;
    for (int32_t y = 8; y < 24; ++y)
        for (int32_t x = 8; x < 24; ++x) {
            black += bitmap->bit(x, y) ? 0 : 1;
            if (x < 23) {
                EXPECT_NE(bitmap->bit(x, y), bitmap->bit(x + 1, y)) << x << "," << y;
            }
        }
    EXPECT_EQ(black, 128);
    EXPECT_TRUE(bitmap->bit(30, 30));
}

// Burning in ignores the view and does not scale the pen. The outline lies on x = 10 and x = 29
// only, one pixel wide, and the interior keeps the bitmap's zero.
TEST_F(BoxKindsTest, BurningInUsesImageCoordinatesAndThePenUnscaled) {
    setView(3.0, 100, 100, 50, 50); // the view plays no part
    auto bitmap = Bitmap::create(100, 100, 32);
    auto r = box<ARectangle>(10, 10, 20, 20);
    r->foreColor = 0x00FF00;
    r->DrawOnBitmap(*bitmap);
    EXPECT_EQ(bitmap->pixel(10, 15), 0x00FF00u);
    EXPECT_EQ(bitmap->pixel(11, 15), 0u);
    EXPECT_EQ(bitmap->pixel(29, 15), 0x00FF00u);
}

// penWidth 4 gives h = 2, handles add 12 and the margin adds 3, all in image units. They are then
// scaled by 2, shifted by the offset and widened by 10 more window pixels. For example left = (100
// - 17) x 2 + 10 - 10 = 166.
TEST_F(BoxKindsTest, InvalidationCoversOutlineHandlesAndMargin) {
    setView(2.0, 0, 0, 10, 20);
    auto r = box<ARectangle>(100, 50, 40, 30);
    r->penWidth = 4; // h = 2
    r->Invalidate(3);
    ASSERT_EQ(host.invalidations.size(), 1u);
    const RECT got = *host.invalidations[0].rect;
    EXPECT_EQ(got.left, (100 - 2 - 12 - 3) * 2 + 10 - 10);
    EXPECT_EQ(got.top, (50 - 2 - 12 - 3) * 2 + 20 - 10);
    EXPECT_EQ(got.right, (140 + 2 + 12 + 3) * 2 + 10 + 10);
    EXPECT_EQ(got.bottom, (80 + 2 + 12 + 3) * 2 + 20 + 10);
    EXPECT_TRUE(host.invalidations[0].erase);
}

// Command 512 opens the chooser on the current fore colour (0) and stores the answer, with one
// invalidation. Command 513 is cancelled: backColor keeps its default and nothing more is
// invalidated.
TEST_F(BoxKindsTest, ColourCommandsStoreOnOkAndChangeNothingOnCancel) {
    auto r = box<ARectangle>(10, 10, 20, 20);
    r->customColors[3] = 0x123456;
    host.colorAnswers.push_back(0x00FF00);
    r->Command(512);
    EXPECT_EQ(r->foreColor, 0x00FF00u);
    ASSERT_EQ(host.choosers.size(), 1u);
    EXPECT_EQ(host.choosers[0].color, 0u); // started on the current colour
    EXPECT_EQ(host.invalidations.size(), 1u);
    host.colorAnswers.push_back(std::nullopt);
    r->Command(513);
    EXPECT_EQ(r->backColor, 0xFFFFFFu);
    EXPECT_EQ(host.invalidations.size(), 1u);
}

// setPen(0, 1) matches the current pen, so nothing is invalidated. Going from width 6 to 2
// invalidates with the old width: margin 6 + 2 = 8 around the box grown by the new h = 1, giving
// 100 - 1 - 12 - 8 - 10 = 69. The handles already use the new h.
TEST_F(BoxKindsTest, SetPenInvalidatesWithTheOldWidthWhenThinnerAndSetFillOnlyOnChange) {
    auto r = box<ARectangle>(100, 100, 20, 20);
    r->setPen(0, 1);
    EXPECT_TRUE(host.invalidations.empty());
    r->setPen(0, 6);
    r->setPen(0, 2);
    ASSERT_EQ(host.invalidations.size(), 2u);
    // Margin old width + 2 = 8 around a box grown by h = 1.
    EXPECT_EQ(host.invalidations[1].rect->left, 100 - 1 - 12 - 8 - 10);
    EXPECT_EQ(r->handles[0].left, 100 - 1 - 12);
    // setFill(1, 100) equals the current fill, so there is no invalidation. setFill(2, 4) changes
    // it, so it invalidates and stores the hatch.
    r->setFill(1, 100);
    EXPECT_EQ(host.invalidations.size(), 2u);
    r->setFill(2, 4);
    EXPECT_EQ(host.invalidations.size(), 3u);
    EXPECT_EQ(r->hatch, 4);
}

// Values missing from the end of a body keep the kind's defaults, and ToText always writes every
// field. An empty highlight body gives backMode 2 and colour FF.
TEST_F(BoxKindsTest, RecordsRoundTripAndMissingValuesKeepDefaults) {
    auto e = AEllipse::fromBody(state, " 1 2 3 4 5 3 2 4 ABCDEF 123456");
    EXPECT_EQ(e->ToText(), "[ELLIPSE] 1 2 3 4 5 3 2 4 ABCDEF 123456");
    auto shortRect = ARectangle::fromBody(state, " 7 8");
    EXPECT_EQ(shortRect->ToText(), "[RECTANGLE] 7 8 0 0 1 0 1 100 0 FFFFFF");
    auto h = AHilite::fromBody(state, "");
    EXPECT_EQ(h->ToText(), "[HILITE] 0 0 0 0 FF");
    EXPECT_EQ(h->backMode, 2);
}
