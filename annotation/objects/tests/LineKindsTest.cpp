// Line and pointer, polyline, freehand stroke and polygon: geometry, hit tests, handles, rubber bands,
// burning in and records, through the headless host.
#include "objects/AFreehand.h"
#include "objects/APointer.h"
#include "objects/APolygon.h"
#include "platform/Bitmap.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

using namespace skrivo;
using skrivo::testing::TestHost;

namespace {

constexpr COLORREF white = 0xFFFFFF;

class LineKindsTest : public ::testing::Test {
protected:
    LineKindsTest() { state.window = host.hwnd(); }
    void setView(double scale, int32_t ox, int32_t oy, uint16_t dx, uint16_t dy) {
        state.view = ViewTransform{scale, ox, oy, dx, dy};
    }
    template <typename T>
    std::unique_ptr<T> line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t pen = 1) {
        auto l = std::make_unique<T>(state);
        l->x1 = x1, l->y1 = y1, l->x2 = x2, l->y2 = y2, l->penWidth = pen;
        l->UpdateHandles();
        return l;
    }
    template <typename T>
    std::unique_ptr<T> nodes(std::initializer_list<List::Point> pts) {
        auto p = std::make_unique<T>(state);
        for (const auto& pt : pts)
            p->nodes.append(pt.x, pt.y);
        p->UpdateBounds();
        p->UpdateHandles();
        return p;
    }

    TestHost host{400, 300, white};
    ViewState state;
};

std::vector<std::pair<int32_t, int32_t>> pairs(const std::vector<List::Point>& pts) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const auto& p : pts)
        out.emplace_back(p.x, p.y);
    return out;
}

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

} // namespace

TEST_F(LineKindsTest, PointerBarbsLieThreePenWidthsBackAndOneAside) {
    auto p = line<APointer>(0, 0, 100, 0, 2);
    const auto [b1, b2] = p->ArrowHead(POINT{0, 0}, POINT{100, 0}, 1.0);
    EXPECT_EQ(b1.x, 94);
    EXPECT_EQ(b1.y, -2);
    EXPECT_EQ(b2.x, 94);
    EXPECT_EQ(b2.y, 2);
    // A pointer of length 0 has both barbs on its start point.
    const auto [z1, z2] = p->ArrowHead(POINT{5, 5}, POINT{5, 5}, 1.0);
    EXPECT_EQ(z1.x, 5);
    EXPECT_EQ(z2.y, 5);
}

TEST_F(LineKindsTest, ALineIsHitSixPixelsBesideItButNotSeven) {
    auto l = line<ALine>(100, 100, 200, 100);
    EXPECT_EQ(l->HitTest(150, 106), 1);
    EXPECT_EQ(l->HitTest(150, 94), 1);
    EXPECT_EQ(l->HitTest(150, 107), 0);
    EXPECT_EQ(l->HitTest(210, 100), 0); // beyond the end: the foot lies outside the segment
    EXPECT_EQ(l->HitInside(150, 106), 1);
    // A line of length 0 is hit within the tolerance around its point.
    auto dot = line<ALine>(50, 50, 50, 50);
    EXPECT_EQ(dot->HitTest(53, 53), 1);
    // At scale 2 the tolerance grows with the pen: trunc(2 * 3 * 0.5 + 6) = 9.
    setView(2.0, 0, 0, 0, 0);
    auto wide = line<ALine>(50, 50, 100, 50, 3);
    EXPECT_EQ(wide->HitTest(150, 109), 1);
    EXPECT_EQ(wide->HitTest(150, 110), 0);
}

TEST_F(LineKindsTest, LineHandlesSitOnTheEndPointsMovedAwayFromEachOther) {
    auto l = line<ALine>(100, 200, 50, 100, 4); // h = 2; x1 > x2, y1 > y2
    EXPECT_EQ(l->handles[0].left, 100 + 2 - 5);
    EXPECT_EQ(l->handles[0].top, 200 + 2 - 5);
    EXPECT_EQ(l->handles[1].right, 50 - 2 + 5);
    EXPECT_EQ(l->handles[1].bottom, 100 - 2 + 5);
    EXPECT_EQ(l->handleCount, 2);
    EXPECT_EQ(l->handleAt(102, 202), 1);
    EXPECT_EQ(l->handleAt(48, 98), 2);
}

// Rubber bands are drawn in invert mode: drawing one twice leaves the window as it was, and every drag
// step erases the previous band before it draws the next.
TEST_F(LineKindsTest, RubberBandsRestoreThePixels) {
    const std::vector<uint32_t> blank = host.pixels();
    auto p = line<APointer>(50, 50, 200, 120, 3);
    p->DrawRubberBand(50, 50, 200, 120);
    EXPECT_NE(host.pixels(), blank);
    p->DrawRubberBand(50, 50, 200, 120);
    EXPECT_EQ(host.pixels(), blank);

    APointer created(state);
    created.BeginCreate(20, 20);
    created.DragCreate(100, 60);
    const std::vector<uint32_t> first = host.pixels();
    created.DragCreate(150, 90);
    created.DragCreate(100, 60);
    EXPECT_EQ(host.pixels(), first);

    host.fill(white); // the creation's last band stays until the host repaints
    auto poly = nodes<APolygon>({{100, 100}, {200, 100}, {150, 180}});
    poly->BeginMove(150, 120);
    poly->DragMove(170, 130);
    poly->DragMove(190, 150);
    poly->EndMove(190, 150);
    EXPECT_EQ(host.pixels(), blank);
    auto single = nodes<APolyline>({{50, 50}});
    single->BeginMove(50, 50);
    single->DragMove(60, 55);
    single->EndMove(70, 60);
    EXPECT_EQ(host.pixels(), blank);
    poly->DrawNodeHandles(nullptr);
    poly->DrawNodeHandles(nullptr);
    EXPECT_EQ(host.pixels(), blank);
    poly->nodeIndex = 2;
    poly->BeginNodeDrag(210, 230);
    poly->DragNode(230, 240);
    poly->EndNodeDrag(240, 250);
    EXPECT_EQ(host.pixels(), blank);
    EXPECT_EQ(host.outstandingDCs(), 0);
}

TEST_F(LineKindsTest, ResizingALineByHandleTwoNeverSwapsTheEndPoints) {
    auto l = line<ALine>(100, 100, 200, 100);
    l->BeginResize(200, 100, 2);
    l->DragResize(120, 110);
    l->EndResize(50, 120);
    EXPECT_EQ(l->x1, 100);
    EXPECT_EQ(l->x2, 50);
    EXPECT_EQ(l->y2, 120);
    EXPECT_EQ(l->activeHandle, 0);
}

// Burning in works at the image's own scale: the same objects burn the same pixels whether the view shows
// them at 25 % or at 400 %, and an 8-pixel line burns 8 pixels wide.
TEST_F(LineKindsTest, BurningInIsTheSameWhateverTheView) {
    auto burn = [&](AObject& object) {
        auto bitmap = Bitmap::create(200, 100, 32);
        auto dc = DeviceContext::createMemory();
        dc->selectBitmap(bitmap.get());
        dc->fillRect(RECT{0, 0, 200, 100}, Brush::solid(white));
        dc->selectBitmap(nullptr);
        object.DrawOnBitmap(*bitmap);
        std::vector<uint32_t> pixels;
        dc->selectBitmap(bitmap.get());
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 200; ++x)
                pixels.push_back(dc->getPixel(x, y));
        dc->selectBitmap(nullptr);
        return pixels;
    };
    auto shaft = [](const std::vector<uint32_t>& pixels, int32_t x) {
        int32_t n = 0;
        for (int32_t y = 0; y < 100; ++y)
            n += pixels[size_t(y * 200 + x)] == 0;
        return n;
    };
    auto pointer = line<APointer>(20, 50, 120, 50, 2);
    auto wide = line<ALine>(20, 50, 180, 50, 8);
    auto polyline = nodes<APolyline>({{20, 50}, {180, 50}});
    polyline->penWidth = 8;
    struct Case {
        const char* name;
        AObject* object;
        int32_t width;
    };
    for (const Case& c : {Case{"pointer", pointer.get(), 2}, Case{"line", wide.get(), 8},
                          Case{"polyline", polyline.get(), 8}}) {
        SCOPED_TRACE(c.name);
        setView(1.0, 0, 0, 0, 0);
        const std::vector<uint32_t> atOne = burn(*c.object);
        EXPECT_EQ(shaft(atOne, 60), c.width);
        for (double scale : {0.25, 4.0}) {
            setView(scale, 30, 20, 7, 9);
            EXPECT_TRUE(burn(*c.object) == atOne) << "at scale " << scale;
        }
    }
}

TEST_F(LineKindsTest, NodeKindsResizeByScalingAboutTheOppositeCorner) {
    auto p = nodes<APolyline>({{100, 100}, {200, 100}, {150, 200}});
    p->BeginResize(207, 207, 3);
    p->DragResize(230, 230);
    p->EndResize(257, 257);
    EXPECT_EQ(pairs(p->points()), (Pairs{{100, 100}, {250, 100}, {175, 250}}));
    EXPECT_TRUE(p->snapshot.empty());
    // A vertical polyline keeps every x, whichever handle is dragged.
    for (int32_t handle = 1; handle <= 4; ++handle) {
        auto v = nodes<APolyline>({{100, 100}, {100, 150}, {100, 200}});
        v->BeginResize(50, 50, handle);
        v->EndResize(90, 70);
        for (const auto& pt : v->points())
            EXPECT_EQ(pt.x, 100) << handle;
    }
}

TEST_F(LineKindsTest, SlowDragsAtLargeScalesLeaveNodeKindsInPlace) {
    setView(4.0, 0, 0, 0, 0);
    auto p = nodes<APolyline>({{10, 10}, {20, 20}});
    p->BeginMove(60, 60);
    for (int i = 1; i <= 10; ++i)
        p->DragMove(60 + i, 60);
    p->EndMove(71, 60);
    EXPECT_EQ(pairs(p->points()), (Pairs{{10, 10}, {20, 20}}));
}

TEST_F(LineKindsTest, PolygonsAreHitInsideWhenFilledAndOnTheOutlineWhenHollow) {
    auto p = nodes<APolygon>({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
    EXPECT_EQ(p->HitTest(150, 150), 0);
    EXPECT_EQ(p->HitTest(103, 150), 1); // near the closing segment (100, 200) -> (100, 100)
    EXPECT_EQ(p->HitInside(150, 150), 1);
    p->backMode = 2;
    EXPECT_EQ(p->HitTest(150, 150), 1);
    EXPECT_EQ(p->HitTest(210, 150), 0);
    // An open polyline through the same nodes has no closing segment.
    auto open = nodes<APolyline>({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
    EXPECT_EQ(open->HitTest(103, 150), 0);
    EXPECT_EQ(open->HitSegment(150, 103), 1);
    EXPECT_EQ(open->nodeIndex, 1);
    EXPECT_EQ(open->footX, 150);
    EXPECT_EQ(open->footY, 100);
    EXPECT_EQ(p->HitSegment(100, 150), 1);
    EXPECT_EQ(p->nodeIndex, 4); // the closing segment: insert after the last node
    EXPECT_EQ(p->HitNode(201, 199), 1);
    EXPECT_EQ(p->nodeIndex, 2);
    EXPECT_EQ(p->HitNode(150, 150), 0);
    EXPECT_EQ(p->nodeIndex, -1);
}

TEST_F(LineKindsTest, DeletingANodeOfTwoIsRefusedWithAMessage) {
    auto p = nodes<APolyline>({{10, 10}, {50, 60}});
    p->nodeIndex = 0;
    p->Command(522);
    EXPECT_EQ(p->nodes.count(), 2);
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0].text, "Must be at least two nodes");
    EXPECT_EQ(host.messageBoxes[0].title, "PolyLine");
    EXPECT_EQ(p->nodeIndex, -1);
    auto g = nodes<APolygon>({{10, 10}, {50, 60}});
    g->nodeIndex = 1;
    g->Command(522);
    EXPECT_EQ(host.messageBoxes.back().title, "Polygon");
}

TEST_F(LineKindsTest, FreehandGainsANodePerMoveWhileTheButtonIsHeld) {
    AFreehand f(state);
    f.DragCreate(5, 5); // not yet creating: nothing
    f.BeginCreate(10, 10);
    for (int i = 1; i <= 30; ++i)
        f.DragCreate(10 + i, 10 + i);
    f.EndCreate(40, 40);
    EXPECT_EQ(f.nodes.count(), 31);
    EXPECT_EQ(f.creating, 0);
    EXPECT_EQ(f.maxX, 40);
}

// Records are written and read back byte for byte, with the example of the text format for the polyline.
TEST_F(LineKindsTest, RecordsRoundTripByteForByte) {
    const std::string records[] = {
        "[LINE] 10 20 -30 40 3 2 ABCDEF",
        "[POINTER] 0 0 100 0 2 0 0",
        "[POLYLINE] 2 1 0 FF\a 10 10 \a 50 60 ",
        "[FREEHAND] 3 4 0 FF00\a -1 -2 \a 3 4 \a 5 6 ",
        "[POLYGON] 3 1 0 2 4 FF 123456\a 1 1 \a 9 1 \a 5 9 ",
    };
    for (const std::string& r : records) {
        const size_t close = r.find(']');
        const std::string_view body = std::string_view(r).substr(close + 1);
        std::unique_ptr<AObject> o;
        if (r.rfind("[LINE]", 0) == 0)
            o = ALine::fromBody(state, body);
        else if (r.rfind("[POINTER]", 0) == 0)
            o = APointer::fromBody(state, body);
        else if (r.rfind("[POLYLINE]", 0) == 0)
            o = APolyline::fromBody(state, body);
        else if (r.rfind("[FREEHAND]", 0) == 0)
            o = AFreehand::fromBody(state, body);
        else
            o = APolygon::fromBody(state, body);
        ASSERT_TRUE(o) << r;
        EXPECT_EQ(o->ToText(), r);
    }
    // Missing node items: only the nodes present are read; none at all builds nothing.
    auto some = APolyline::fromBody(state, " 5 1 0 FF\a 1 2 \a 3 4 ");
    ASSERT_TRUE(some);
    EXPECT_EQ(some->nodes.count(), 2);
    EXPECT_FALSE(APolyline::fromBody(state, " 2 1 0 FF"));
    EXPECT_FALSE(APolygon::fromBody(state, " 0 1 0 1 100 0 0\a 1 2 "));
}
