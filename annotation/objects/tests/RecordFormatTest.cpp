// The record table's writer and reader.
#include "objects/RecordFormat.h"

#include <gtest/gtest.h>

using skrivo::Kind;
using skrivo::RecordFormats;

// The table lists its entries in kind order, so entry i has kind value i + 1: the first kind
// numbers 1 and the twelfth 12.
TEST(RecordFormatTest, TableHoldsTheTwelveTagsInKindOrder) {
    const auto all = RecordFormats::all();
    ASSERT_EQ(all.size(), 12u);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(static_cast<int32_t>(all[i].kind), int32_t(i) + 1) << all[i].tag;
    EXPECT_EQ(RecordFormats::byTag("ELLIPSE")->kind, Kind::Ellipse);
    EXPECT_EQ(RecordFormats::byTag("ellipse"), nullptr); // tags are compared exactly
    EXPECT_EQ(RecordFormats::byTag(""), nullptr);
}

TEST(RecordFormatTest, WritesDecimalsAndUpperCaseHexWithoutPadding) {
    // write puts the tag in brackets and each value after one space; plain integers go out as
    // signed decimal, and Hex values as upper-case hex without leading zeros, so 0 writes as 0 and
    // 0xFFFFFF as FFFFFF.
    EXPECT_EQ(RecordFormats::write(Kind::Rectangle, {10, -20, 30, 40, 1, 0, 1, 100, RecordFormats::Hex{0},
                                                     RecordFormats::Hex{0xFFFFFF}}),
              "[RECTANGLE] 10 -20 30 40 1 0 1 100 0 FFFFFF");
    EXPECT_EQ(RecordFormats::write(Kind::Hilite, {1, 2, 3, 4, RecordFormats::Hex{0xabc}}),
              "[HILITE] 1 2 3 4 ABC");
}

TEST(RecordFormatTest, ReadsWithScanfRulesAndKeepsWhatIsMissing) {
    struct Case {
        const char* body;
        int32_t stored;
        int32_t a, b;
        uint32_t c;
    };
    // scan follows scanf: it returns how many targets were stored, stops at the first field that
    // fails to parse, and leaves every target it did not reach at its earlier value (99 and 0x77
    // here); %lX takes lower-case digits and a 0x prefix, %ld a leading sign and any run of
    // blanks.
    const Case cases[] = {
        {" 1 2 ff", 3, 1, 2, 0xFF},
        {"  -7\t\t+8   0x1A", 3, -7, 8, 0x1A},
        {" 5", 1, 5, 99, 0x77},                // the rest keeps its value
        {" 5 x 3", 1, 5, 99, 0x77},            // malformed value stops reading
        {" 99999999999 1 1", 0, 99, 99, 0x77}, // out of the 32-bit range
        {"", 0, 99, 99, 0x77},
    };
    for (const Case& c : cases) {
        int32_t a = 99, b = 99;
        uint32_t h = 0x77;
        EXPECT_EQ(RecordFormats::scan(" %ld %ld %lX", c.body, {&a, &b, &h}), c.stored) << c.body;
        EXPECT_EQ(a, c.a) << c.body;
        EXPECT_EQ(b, c.b) << c.body;
        EXPECT_EQ(h, c.c) << c.body;
    }
}

// read scans the body after the tag with the kind's own format; for Hilite that is four decimals
// and a hex colour, so five fields are stored.
TEST(RecordFormatTest, ReadsTheBodyAfterTheTagByTheKindsFormat) {
    int32_t v[4] = {0, 0, 0, 0};
    uint32_t color = 0;
    EXPECT_EQ(RecordFormats::read(Kind::Hilite, " 10 20 30 40 FF00", {&v[0], &v[1], &v[2], &v[3], &color}),
              5);
    EXPECT_EQ(v[3], 40);
    EXPECT_EQ(color, 0xFF00u);
}

TEST(RecordFormatTest, RightAlignedDecimalFields) {
    std::string s;
    // appendDecimal right-aligns the number in the given width with spaces: 93 in 10 gives eight
    // spaces then 93, while 123 in a width of 2 is written in full and not cut.
    RecordFormats::appendDecimal(s, 93, 10);
    s.push_back('|');
    RecordFormats::appendDecimal(s, 1, 2);
    s.push_back('|');
    RecordFormats::appendDecimal(s, 123, 2);
    EXPECT_EQ(s, "        93| 1|123");
}
