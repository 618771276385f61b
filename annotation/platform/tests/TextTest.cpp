// Fonts and text: face mapping, GDI's two height conventions, centring, word-wrapping, line feeds.
#include "platform/TextLayout.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace skrivo;
using skrivo::testing::TestHost;

namespace {

constexpr COLORREF white = 0xFFFFFF, red = 0x0000FF;

// Rows that hold at least one pixel of the colour.
std::vector<int> inkRows(const TestHost& host, COLORREF c) {
    // Each row is recorded once, at its first matching pixel, so the list ascends with no repeats.
    std::vector<int> rows;
    for (int y = 0; y < host.height(); ++y)
        for (int x = 0; x < host.width(); ++x)
            if (host.pixel(x, y) == c) {
                rows.push_back(y);
                break;
            }
    return rows;
}

// Counts runs of consecutive rows: {3,4,5,9,10} gives 2, and an empty list gives 0.
int bands(const std::vector<int>& rows) {
    int n = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (i == 0 || rows[i] != rows[i - 1] + 1)
            ++n;
    return n;
}

} // namespace

// Matching ignores case, and an unknown or empty face falls back to the same family as MS Sans
// Serif.
TEST(Font, WindowsFacesMapToFreeFontsAndUnknownFacesToASansFace) {
    const std::pair<const char*, const char*> cases[] = {
        {"Arial", "Liberation Sans"},
        {"arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"MS Sans Serif", "DejaVu Sans"},
        {"No Such Face 123", "DejaVu Sans"},
        {"", "DejaVu Sans"},
    };
    for (const auto& [face, family] : cases)
        EXPECT_EQ(Font::create(Font::makeLogFont(face, 16)).family(), family) << face;
}

// A positive height makes a cell of exactly that height. A negative one sets the character height,
// and the cell adds internal leading on top, so -16 must give a cell of 17 to 25 pixels.
TEST(Font, PositiveHeightIsTheCellAndNegativeHeightTheCharacter) {
    for (const char* face : {"Arial", "Times New Roman", "MS Sans Serif"}) {
        for (int h : {8, 13, 16, 40}) {
            const Font cell = Font::create(Font::makeLogFont(face, h));
            EXPECT_EQ(cell.height(), h) << face;
            const Font character = Font::create(Font::makeLogFont(face, -h));
            EXPECT_GT(character.height(), h) << face; // the cell adds the internal leading
            EXPECT_LT(character.height(), h * 3 / 2 + 2) << face;
        }
    }
    // A height of 0 gives Font::defaultCellHeight.
    EXPECT_EQ(Font::create(Font::makeLogFont("Arial", 0)).height(), Font::defaultCellHeight);
}

// A width of 20 stretches the 11-character string past 1.5 times its natural width, and weight 700
// widens it too.
TEST(Font, WidthBoldAndItalicChangeTheText) {
    LOGFONT lf = Font::makeLogFont("Arial", -20);
    const int32_t normal = Font::create(lf).textWidth("Hello world");
    lf.width = 20;
    EXPECT_GT(Font::create(lf).textWidth("Hello world"), normal * 3 / 2);
    lf.width = 0;
    lf.weight = 700;
    EXPECT_GT(Font::create(lf).textWidth("Hello world"), normal);
}

// cy is the cell height, 20 here. cx sums advance widths, with nothing added between "a" and "b",
// and is 0 for empty text.
TEST(Text, ExtentIsAdvanceWidthByCellHeight) {
    TestHost host;
    DeviceContext& dc = host.dc();
    dc.selectFont(Font::create(Font::makeLogFont("Arial", 20)));
    EXPECT_EQ(dc.textExtent("").cx, 0);
    EXPECT_EQ(dc.textExtent("W").cy, 20);
    EXPECT_GT(dc.textExtent("WW").cx, dc.textExtent("W").cx);
    EXPECT_EQ(dc.textExtent("ab").cx, dc.textExtent("a").cx + dc.textExtent("b").cx);
}

// In the default opaque mode, the red cell makes the ink bounds equal the text extent, and
// drawText returns 16, the cell height. Left and right margins, and top and bottom margins, may
// differ by one pixel when the spare space is odd.
TEST(Text, CentredSingleLineLiesInItsBoxAndIsCentredWithinAPixel) {
    const RECT boxes[] = {{20, 30, 220, 90}, {21, 31, 120, 60}, {0, 0, 301, 201}};
    for (const RECT& box : boxes) {
        for (const char* text : {"Label", "Memo text", "i"}) {
            TestHost host(320, 220, white);
            DeviceContext& dc = host.dc();
            dc.selectFont(Font::create(Font::makeLogFont("Arial", 16)));
            dc.setBkColor(red); // the opaque cell shows exactly where the text was placed
            RECT r = box;
            EXPECT_EQ(dc.drawText(text, r, DT_Center | DT_VCenter | DT_SingleLine), 16);
            const RECT ink = host.inkBounds(white);
            EXPECT_GE(ink.left, box.left);
            EXPECT_GE(ink.top, box.top);
            EXPECT_LE(ink.right, box.right);
            EXPECT_LE(ink.bottom, box.bottom);
            const SIZE ext = dc.textExtent(text);
            EXPECT_EQ(ink.right - ink.left, ext.cx) << text;
            EXPECT_EQ(ink.bottom - ink.top, ext.cy) << text;
            EXPECT_LE(std::abs((ink.left - box.left) - (box.right - ink.right)), 1) << text;
            EXPECT_LE(std::abs((ink.top - box.top) - (box.bottom - ink.bottom)), 1) << text;
            EXPECT_NE(host.pixel((ink.left + ink.right) / 2, ink.top + 4), white);
        }
    }
}

// Only white and the text colour may appear. Transparent mode leaves the red background unpainted,
// and Not must not alter the text pixels.
TEST(Text, TransparentModeLeavesTheCellAndTextIgnoresTheRasterOperation) {
    TestHost host(200, 60, white);
    DeviceContext& dc = host.dc();
    dc.setBkMode(BackgroundMode::Transparent);
    dc.setBkColor(red);
    dc.setTextColor(0xFF0000);
    dc.setRop2(RasterOp::Not);
    dc.textOut(10, 10, "Hello");
    bool sawText = false;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            const COLORREF c = host.pixel(x, y);
            ASSERT_TRUE(c == white || c == 0xFF0000u) << x << "," << y;
            sawText = sawText || c == 0xFF0000u;
        }
    EXPECT_TRUE(sawText);
}

TEST(Text, UnderlineAndStrikeOutDrawBars) {
    LOGFONT lf = Font::makeLogFont("Arial", 30);
    TestHost plain(200, 60, white), barred(200, 60, white);
    plain.dc().setBkMode(BackgroundMode::Transparent);
    barred.dc().setBkMode(BackgroundMode::Transparent);
    plain.dc().selectFont(Font::create(lf));
    lf.underline = 1;
    lf.strikeOut = 1;
    barred.dc().selectFont(Font::create(lf));
    plain.dc().textOut(10, 10, "nnnn");
    barred.dc().textOut(10, 10, "nnnn");
    // Underline and strike-out add rows of black ink beyond those of plain "nnnn".
    EXPECT_GT(inkRows(barred, 0).size(), inkRows(plain, 0).size());
}

TEST(TextLayout, WordWrapBreaksAtBlanksAndLineFeedsStartLines) {
    // Every character measures 10 pixels. "aaa bbb" (70) fits in 75, while "aaa bbb ccc" (110)
    // does not.
    const auto tenPerChar = [](std::string_view s) { return static_cast<int32_t>(s.size()) * 10; };
    struct Case {
        const char* text;
        int32_t width;
        std::vector<std::string> lines;
    } cases[] = {
        {"aaa bbb ccc", 75, {"aaa bbb", "ccc"}},
        {"aaa bbb ccc", 200, {"aaa bbb ccc"}},
        {"aaa   bbb", 40, {"aaa", "bbb"}},
        {"one\ntwo", 500, {"one", "two"}},
        {"one\r\ntwo\rthree", 500, {"one", "two", "three"}},
        {"one\n\nthree", 500, {"one", "", "three"}},
        {"x verylongword y", 50, {"x", "verylongword", "y"}},
        {"  indented", 500, {"  indented"}},
        {"", 100, {""}},
    };
    // Blanks at a break vanish, while leading blanks stay. An over-long word gets a line of its
    // own. CR, LF and CR LF each end a line, an empty paragraph stays as "", and empty text gives
    // one empty line.
    for (const Case& c : cases)
        EXPECT_EQ(TextLayout::lines(c.text, c.width, true, tenPerChar), c.lines) << c.text;
    // With wrapping off, the text stays on one line although its 50 pixels exceed the width of 10.
    EXPECT_EQ(TextLayout::lines("a b c", 10, false, tenPerChar), std::vector<std::string>{"a b c"});
    // singleLine turns each CR and each LF into a space, so CR LF becomes two spaces.
    EXPECT_EQ(TextLayout::singleLine("a\r\nb"), "a  b");
}

TEST(Text, WordBreakDrawsParagraphsOnSeparateLinesFromTheTopLeft) {
    TestHost host(300, 200, white);
    DeviceContext& dc = host.dc();
    dc.setBkMode(BackgroundMode::Transparent);
    dc.selectFont(Font::create(Font::makeLogFont("Arial", 16)));
    RECT r{10, 10, 290, 190};
    // Two 16-pixel lines make 32. The ink starts within 4 pixels of the box top and within 2 of
    // its left edge.
    EXPECT_EQ(dc.drawText("First line\nSecond line", r, DT_WordBreak), 32);
    EXPECT_EQ(bands(inkRows(host, 0)), 2);
    EXPECT_GE(host.inkBounds(white).top, 10);
    EXPECT_LE(host.inkBounds(white).top, 14);
    EXPECT_LE(host.inkBounds(white).left, 12);

    TestHost narrow(300, 200, white);
    narrow.dc().setBkMode(BackgroundMode::Transparent);
    narrow.dc().selectFont(Font::create(Font::makeLogFont("Arial", 16)));
    DeviceContext& ndc = narrow.dc();
    // The width fits the widest single word plus 1, but, as the ASSERTs check, no pair of words.
    // So the text breaks into four lines, 64 pixels in all.
    const int32_t width = std::max({ndc.textExtent("one").cx, ndc.textExtent("two").cx,
                                    ndc.textExtent("three").cx, ndc.textExtent("four").cx}) +
                          1;
    ASSERT_GT(ndc.textExtent("one two").cx, width);
    ASSERT_GT(ndc.textExtent("three four").cx, width);
    RECT n{10, 10, 10 + width, 190};
    EXPECT_EQ(ndc.drawText("one two three four", n, DT_WordBreak), 64);
    EXPECT_EQ(bands(inkRows(narrow, 0)), 4);
    EXPECT_LE(narrow.inkBounds(white).right, 10 + width);

    RECT calc{10, 10, 10 + width, 10};
    // DT_CalcRect sets the rectangle's bottom to its top plus the layout height: 10 + 64.
    narrow.dc().drawText("one two three four", calc, DT_WordBreak | DT_CalcRect);
    EXPECT_EQ(calc.bottom, 10 + 64);
}
