// The page text: writer, reader and how the reader treats lengths, tags and missing values.
#include "service/PageText.h"
#include "objects/ARectangle.h"
#include "service/AnnotationSet.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

using namespace skrivo;
using skrivo::testing::TestHost;

namespace {

// Each test gets a fresh TestHost, which records every invalidation it is asked for, and an empty
// AnnotationSet bound to that host's window.
class PageTextTest : public ::testing::Test {
protected:
    // Re-serialises the objects in set order through ToText, without the length prefix, so the
    // cases compare what was read rather than how the text was laid out.
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        for (const auto& e : set.objects())
            out.push_back(e.object->ToText());
        return out;
    }

    TestHost host;
    AnnotationSet set{host.hwnd(), 0, nullptr, ""};
};

} // namespace

TEST_F(PageTextTest, WritesLengthBlankRecordAndLineFeed) {
    // The length counts the record's bytes plus its line feed: "[HILITE] 1 2 3 4 FF" is 19 bytes,
    // so it is written as 20. The empty record is dropped with no line of its own, and an empty
    // list writes nothing.
    EXPECT_EQ(PageText::write({"[RECTANGLE] 10 20 30 40 1 0 1 100 0 FFFFFF", "", "[HILITE] 1 2 3 4 FF"}),
              "43 [RECTANGLE] 10 20 30 40 1 0 1 100 0 FFFFFF\n20 [HILITE] 1 2 3 4 FF\n");
    EXPECT_EQ(PageText::write({}), "");
}

TEST_F(PageTextTest, ReadBackEqualsWhatWasWrittenAndGivesFreshIds) {
    const std::string text = "43 [RECTANGLE] 10 20 30 40 1 0 1 100 0 FFFFFF\n"
                             "20 [HILITE] 1 2 3 4 FF\n"
                             "37 [ELLIPSE] -5 6 7 8 2 1 2 3 ABCDEF 12\n";
    // The count returned is the number of records read, and pageText() rebuilds the same bytes,
    // lengths included. Ids follow position from 0, so the third object gets id 2.
    EXPECT_EQ(set.readPageText(text), 3);
    EXPECT_EQ(set.pageText(), text);
    EXPECT_EQ(set.objects()[2].kind, Kind::Ellipse);
    EXPECT_EQ(set.objects()[2].id, 2);
    // The whole window is invalidated once, without erase.
    ASSERT_EQ(host.invalidations.size(), 1u);
    EXPECT_FALSE(host.invalidations[0].rect.has_value());
    EXPECT_FALSE(host.invalidations[0].erase);
}

TEST_F(PageTextTest, LengthsOnlyRecogniseRecords) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    // The length only marks where a record starts; its value never cuts the body. Both 1 and 999
    // still read the whole line. A zero or missing length stops reading, even when valid records
    // follow.
    const Case cases[] = {
        {"wrong but positive lengths still read",
         "1 [HILITE] 1 2 3 4 FF\n999 [HILITE] 5 6 7 8 FF\n",
         {"[HILITE] 1 2 3 4 FF", "[HILITE] 5 6 7 8 FF"}},
        {"a zero length ends reading",
         "21 [HILITE] 1 2 3 4 FF\n0 [HILITE] 5 6 7 8 FF\n21 [HILITE] 9 9 9 9 FF\n",
         {"[HILITE] 1 2 3 4 FF"}},
        {"a missing length ends reading", "[HILITE] 1 2 3 4 FF\n", {}},
        {"unknown and lower-case tags are skipped",
         "5 [CIRCLE] 1 2 3\n5 [hilite] 1 2 3 4 FF\n21 [HILITE] 1 2 3 4 FF\n",
         {"[HILITE] 1 2 3 4 FF"}},
        {"a stamp the library lacks and an image without values still read",
         "30 [STAMP] 5 6 \aApproved\a  odd  spacing \n21 [HILITE] 1 2 3 4 FF\n9 [IMAGE]\n",
         {"[STAMP] 5 6 \aApproved\a  odd  spacing ", "[HILITE] 1 2 3 4 FF", "[IMAGE] 0 0 0 0 FF "}},
        {"node records without nodes are skipped",
         "20 [POLYLINE] 0 1 0 FF\n30 [POLYGON] 2 1 0 1 100 0 0\n21 [HILITE] 1 2 3 4 FF\n",
         {"[HILITE] 1 2 3 4 FF"}},
        {"an empty tag is skipped", "4 []\n21 [HILITE] 1 2 3 4 FF\n", {"[HILITE] 1 2 3 4 FF"}},
        {"the body runs to the end without a line feed", "21 [HILITE] 1 2 3 4 FF", {"[HILITE] 1 2 3 4 FF"}},
        {"no closing bracket", "21 [HILITE 1 2", {}},
    };
    for (const Case& c : cases) {
        // Empties the set between cases so that each case's expected records stand alone.
        set.clear(false);
        set.readPageText(c.text);
        EXPECT_EQ(records(), c.expected) << c.name;
    }
}

TEST_F(PageTextTest, ValuesTheBodyLacksKeepTheConstructorsDefaults) {
    // "[RECTANGLE] 5 6" sets only left and top. Every later field keeps what the constructor gave
    // it, and a bare "[HILITE]" keeps its back colour 0x0000FF.
    set.readPageText("9 [RECTANGLE] 5 6\n9 [HILITE]\n");
    ASSERT_EQ(set.count(), 2);
    const auto& r = dynamic_cast<const ARectangle&>(*set.objects()[0].object);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 6);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.penWidth, 1);
    EXPECT_EQ(r.hatch, 100);
    EXPECT_EQ(r.backColor, 0xFFFFFFu);
    EXPECT_EQ(set.objects()[1].object->backColor, 0x0000FFu);
}

TEST_F(PageTextTest, APageOfMoreObjectsThanTheSetHoldsIsRefusedWhole) {
    std::string text;
    for (int i = 0; i < 310; ++i)
        text += "21 [HILITE] 1 2 3 4 FF\n";
    // 310 records exceed what the set holds, so the read returns -1 and leaves the set empty
    // rather than taking a part of the page.
    EXPECT_EQ(set.readPageText(text), -1);
    EXPECT_EQ(set.count(), 0);
    // Each record is 23 bytes ("21 " plus the 19-byte body plus the line feed), so 300 × 23 keeps
    // exactly 300 whole records, which the test expects to be read as AnnotationSet::maxObjects.
    text.resize(300 * 23);
    EXPECT_EQ(set.readPageText(text), AnnotationSet::maxObjects);
}
