// Objects stored near the ends of the 32-bit coordinate range lie far off any page: at every scale they draw
// nothing and burn nothing in (and, under the undefined-behaviour sanitizer, compute nothing undefined).
#include "skrivo32/skrivo32.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using skrivo::testing::TestHost;

namespace {

constexpr int32_t key = 3232;
constexpr COLORREF white = 0xFFFFFF;

std::string container(const std::vector<std::string>& records) {
    std::string page;
    for (const std::string& r : records)
        page += std::to_string(r.size() + 1) + " " + r + "\n";
    char header[64];
    std::snprintf(header, sizeof header, "%10zu %10d\n%2d %10d %10zu\n", 47 + page.size(), 25, 1, 47,
                  page.size());
    return header + page;
}

} // namespace

TEST(FarCoordinates, ObjectsAtTheEndsOfTheRangeDrawNothingOnThePage) {
    const std::string max = "2147483647", nearMax = "2147483646", min = "-2147483648";
    struct Case {
        const char* name;
        std::string record;
    };
    const Case cases[] = {
        {"rectangle right", "[RECTANGLE] " + nearMax + " 10 100 100 8 0 2 100 0 FFFFFF"},
        {"rectangle below", "[RECTANGLE] 10 " + nearMax + " 100 100 8 0 2 100 0 FFFFFF"},
        {"rectangle left", "[RECTANGLE] " + min + " 10 100 100 8 0 2 100 0 FFFFFF"},
        {"ellipse", "[ELLIPSE] " + nearMax + " " + nearMax + " 100 100 8 0 2 4 0 FFFFFF"},
        {"hilite", "[HILITE] " + nearMax + " 10 100 100 FF"},
        {"line", "[LINE] " + nearMax + " 10 " + max + " 200 8 0 0"},
        {"pointer", "[POINTER] " + min + " 10 " + min + " 200 8 0 0"},
        {"one-node polyline", "[POLYLINE] 1 8 0 0\a " + max + " " + max + " "},
        {"polyline", "[POLYLINE] 2 8 0 0\a " + max + " 10 \a " + nearMax + " 200 "},
        {"freehand", "[FREEHAND] 2 8 0 0\a " + min + " 10 \a " + min + " 200 "},
        {"polygon", "[POLYGON] 3 8 0 2 100 0 0\a " + max + " 10 \a " + nearMax + " 200 \a " + max + " 100 "},
        {"label", "[LABEL] 0 " + nearMax + " 10 100 30 FF FF 0 16 0 0 0 0 0 0 0 0 0 0 0 0 \aArial\afar"},
        {"iconic label",
         "[LABEL] 1 " + nearMax + " 10 100 30 FF FF 0 16 0 0 0 0 0 0 0 0 0 0 0 0 \aArial\afar"},
        {"note",
         "[NOTES] 0 " + nearMax + " 10 100 60 FFFF FFFF 0 16 0 0 0 0 0 0 0 0 0 0 0 0 \aArial\aa far note"},
        {"note above", "[NOTES] 0 10 " + min + " 100 60 FFFF FFFF 0 16 0 0 0 0 0 0 0 0 0 0 0 0 \aArial\aup"},
        {"stamp", "[STAMP] " + nearMax + " 10 \aFAR\aa far stamp"},
    };
    TestHost host{400, 300, white};
    InitAnnotation(key, host.hwnd(), 0, nullptr, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearAnnotation(key);
        ASSERT_EQ(StreamLoadAnnotation(key, 1, container({c.record}).c_str()), 1);
        for (double scale : {1.0, 2.0, 0.25, 7.5}) {
            SCOPED_TRACE(scale);
            host.fill(white);
            DrawAnnotation(key, scale, 0, 0, 0, 0, 0, nullptr);
            const RECT ink = host.inkBounds(white);
            EXPECT_GE(ink.left, ink.right)
                << "ink from " << ink.left << "," << ink.top << " to " << ink.right << "," << ink.bottom;
            // Clicks on the page test every object for a hit: none is hit, nothing is selected or moved.
            for (const auto& [x, y] : {std::pair{200, 150}, std::pair{0, 0}, std::pair{399, 299}}) {
                const int32_t at = int32_t(uint32_t(y) << 16 | uint32_t(x));
                MouseMon(key, SK_WM_LBUTTONDOWN, 0, at);
                MouseMon(key, SK_WM_MOUSEMOVE, 0, at + 5);
                MouseMon(key, SK_WM_LBUTTONUP, 0, at + 5);
                host.menuAnswers.push_back(0);
                MouseMon(key, SK_WM_RBUTTONDOWN, 0, at);
            }
            host.fill(white);
            DrawAnnotation(key, scale, 0, 0, 0, 0, 0, nullptr);
            const RECT after = host.inkBounds(white);
            EXPECT_GE(after.left, after.right) << "no selection handles either";
        }
        HBITMAP bitmap = skCreateBitmap(400, 300, 32);
        ASSERT_NE(bitmap, nullptr);
        auto* bits = static_cast<uint32_t*>(skBitmapBits(bitmap));
        const size_t words = size_t(skBitmapStride(bitmap) / 4) * 300;
        for (size_t i = 0; i < words; ++i)
            bits[i] = white;
        HardDrawAnnotation(key, bitmap);
        size_t changed = 0;
        for (size_t i = 0; i < words; ++i)
            changed += (bits[i] & 0xFFFFFF) != white;
        EXPECT_EQ(changed, 0u);
        skDeleteBitmap(bitmap);
    }
    DestroyAnnotation(key);
}

// A line whose far end lies beyond any window at this scale keeps its direction where it can be seen: at
// scale 7.5 one from (10, 10) to (1000000000, 500000000) climbs half a pixel per pixel from (75, 75).
TEST(FarCoordinates, PartlyVisibleLinesKeepTheirDirection) {
    const std::string far = " 1000000000 500000000";
    const std::string cases[] = {
        "[LINE] 10 10" + far + " 1 0 0",
        "[POINTER] 10 10" + far + " 1 0 0",
        "[POLYLINE] 2 1 0 0\a 10 10 \a" + far + " ",
        "[FREEHAND] 3 1 0 0\a 10 10 \a" + far + " \a 10 10 ",
    };
    TestHost host{400, 300, white};
    InitAnnotation(key, host.hwnd(), 0, nullptr, "");
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        ClearAnnotation(key);
        ASSERT_EQ(StreamLoadAnnotation(key, 1, container({c}).c_str()), 1);
        host.fill(white);
        DrawAnnotation(key, 7.5, 0, 0, 0, 0, 0, nullptr);
        for (int32_t x : {175, 275, 375}) {
            // The pen of 1 is 7 pixels wide at this scale: the ink's middle lies on the line.
            int32_t top = 300, bottom = -1;
            for (int32_t y = 0; y < 300; ++y)
                if (host.pixel(x, y) != white) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            ASSERT_LE(top, bottom) << "no ink at x = " << x;
            EXPECT_NEAR((top + bottom) / 2, 75 + (x - 75) / 2, 2) << "at x = " << x;
            EXPECT_LE(bottom - top, 10) << "at x = " << x;
        }
    }
    DestroyAnnotation(key);
}

// A filled polygon with a corner beyond any window is cut as a whole: what can be seen keeps its edges.
TEST(FarCoordinates, PartlyVisiblePolygonsKeepTheirEdges) {
    TestHost host{400, 300, white};
    InitAnnotation(key, host.hwnd(), 0, nullptr, "");
    ASSERT_EQ(
        StreamLoadAnnotation(key, 1,
                             container({"[POLYGON] 3 1 0 2 100 0 0\a 10 10 \a 1000000000 500000000 \a 10 "
                                        "500000000 "})
                                 .c_str()),
        1);
    DrawAnnotation(key, 7.5, 0, 0, 0, 0, 0, nullptr);
    for (int32_t x : {175, 275, 375}) {
        int32_t top = 300;
        for (int32_t y = 299; y >= 0 && host.pixel(x, y) != white; --y)
            top = y;
        EXPECT_NEAR(top, 75 + (x - 75) / 2, 5) << "at x = " << x; // the slanted edge, pen and all
    }
    EXPECT_EQ(host.pixel(50, 200), white); // left of the left edge
    DestroyAnnotation(key);
}
