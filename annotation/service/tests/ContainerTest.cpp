// The container text: the directory, the rebuild and the page operations on entries.
#include "service/Container.h"

#include <gtest/gtest.h>

#include <limits>

using skrivo::Container;
using Outcome = skrivo::Container::Outcome;

namespace {

const std::string examplePage = "43 [RECTANGLE] 10 20 30 40 1 0 1 100 0 FFFFFF\n";
// The header holds two ten-wide fields, the total length and the directory length, on 22 bytes;
// the directory line holds the page, the offset and the length. The page starts at 22 + 25 = 47,
// and 47 + 46 = 93 is the whole text.
const std::string exampleContainer = "        93         25\n"
                                     " 1         47         46\n" +
                                     examplePage;

// Entries whose texts name their original page, e.g. "p3".
Container::Entries pages(std::initializer_list<int32_t> numbers) {
    Container::Entries out;
    for (int32_t n : numbers)
        out.push_back({n, "p" + std::to_string(n)});
    return out;
}

// Flattens entries to (page, text) pairs so that whole layouts compare, and print on failure, with
// EXPECT_EQ.
std::vector<std::pair<int32_t, std::string>> layout(const Container::Entries& entries) {
    std::vector<std::pair<int32_t, std::string>> out;
    for (const auto& e : entries)
        out.emplace_back(e.page, e.text);
    return out;
}

using Layout = std::vector<std::pair<int32_t, std::string>>;

} // namespace

TEST(ContainerTest, ExampleContainerByteForByte) {
    EXPECT_EQ(examplePage.size(), 46u);
    EXPECT_EQ(Container::build({{1, examplePage}}), exampleContainer);
    EXPECT_EQ(exampleContainer.size(), 93u);
    const auto entries = Container::readDirectory(exampleContainer);
    EXPECT_EQ(layout(entries), (Layout{{1, examplePage}}));
}

TEST(ContainerTest, RebuildPlacesTextsAfterTheDirectoryInOrder) {
    // Three directory lines of 25 bytes give 75, so the texts start at 22 + 75 = 97, at offsets
    // 97, 99 and 101, and the total is 97 + 6 = 103.
    const std::string text = Container::build(pages({4, 1, 2}));
    EXPECT_EQ(text.substr(0, 22), "       103         75\n");
    EXPECT_EQ(text.substr(22, 25), " 4         97          2\n");
    EXPECT_EQ(text.substr(97), "p4p1p2");
    EXPECT_EQ(layout(Container::readDirectory(text)), layout(pages({4, 1, 2})));
    // With no entries the build yields an empty text, not a header over an empty directory.
    EXPECT_EQ(Container::build({}), "");
}

TEST(ContainerTest, SaveReplacesTheFirstEntryOrAppends) {
    auto e = pages({1, 5});
    // Page 3 is absent, so its text is appended at the end; page 5 exists, so the next save
    // overwrites its text in place and the order stays.
    EXPECT_EQ(Container::save(e, 3, "new"), Outcome::Rebuilt);
    EXPECT_EQ(layout(e), (Layout{{1, "p1"}, {5, "p5"}, {3, "new"}}));
    EXPECT_EQ(Container::save(e, 5, "five"), Outcome::Rebuilt);
    EXPECT_EQ(layout(e), (Layout{{1, "p1"}, {5, "five"}, {3, "new"}}));
}

TEST(ContainerTest, SavingAnEmptySetMovesTheLastEntryIntoThePlace) {
    auto e = pages({1, 2, 3, 4});
    // An empty text removes page 2 by moving the last entry, page 4, into its slot, giving 1, 4, 3
    // with no renumbering. When no entry would remain, the outcome is Empty instead of Rebuilt.
    EXPECT_EQ(Container::save(e, 2, ""), Outcome::Rebuilt);
    EXPECT_EQ(layout(e), (Layout{{1, "p1"}, {4, "p4"}, {3, "p3"}}));
    auto only = pages({7});
    EXPECT_EQ(Container::save(only, 7, ""), Outcome::Empty);
    Container::Entries none;
    EXPECT_EQ(Container::save(none, 7, ""), Outcome::Empty);
}

TEST(ContainerTest, RemoveRenumbersLaterPagesDown) {
    auto e = pages({1, 2, 3, 4});
    // Removal moves the last entry into the removed slot, then lowers every page above 2 by one:
    // p4 becomes 3 and p3 becomes 2. An absent page changes nothing, not even page 3, yet still
    // reports Rebuilt.
    EXPECT_EQ(Container::remove(e, 2), Outcome::Rebuilt);
    EXPECT_EQ(layout(e), (Layout{{1, "p1"}, {3, "p4"}, {2, "p3"}}));
    auto missing = pages({1, 3});
    EXPECT_EQ(Container::remove(missing, 2), Outcome::Rebuilt);
    EXPECT_EQ(layout(missing), layout(pages({1, 3})));
    auto only = pages({1});
    EXPECT_EQ(Container::remove(only, 1), Outcome::Empty);
}

TEST(ContainerTest, InsertFreesThePageNumber) {
    auto e = pages({1, 2, 3});
    // Every page from 2 upwards goes up by one, 2 to 3 and 3 to 4, leaving 2 free. With no entries
    // there is nothing to rebuild.
    EXPECT_EQ(Container::insert(e, 2), Outcome::Rebuilt);
    EXPECT_EQ(layout(e), (Layout{{1, "p1"}, {3, "p2"}, {4, "p3"}}));
    Container::Entries none;
    EXPECT_EQ(Container::insert(none, 1), Outcome::Empty);
}

TEST(ContainerTest, ExchangeSwapsOrRenames) {
    auto e = pages({1, 2});
    // When only one of the two pages exists it takes the other number (1 becomes 7, later 2
    // becomes 9); when both exist they swap.
    EXPECT_EQ(Container::exchange(e, 1, 7), Outcome::Rebuilt);
    EXPECT_EQ(layout(e), (Layout{{7, "p1"}, {2, "p2"}}));
    EXPECT_EQ(Container::exchange(e, 2, 7), Outcome::Rebuilt);
    EXPECT_EQ(layout(e), (Layout{{2, "p1"}, {7, "p2"}}));
    EXPECT_EQ(Container::exchange(e, 9, 2), Outcome::Rebuilt);
    EXPECT_EQ(layout(e), (Layout{{9, "p1"}, {7, "p2"}}));
}

TEST(ContainerTest, CopyInsertsTheLastSourceEntryAtTheTargetPage) {
    Container::Entries source = {{3, "old3"}, {3, "new3"}};
    auto target = pages({1, 2});
    // Of the two source entries for page 3 only the last, new3, is copied. Target page 2 first
    // moves up to 3, then the copy is appended as page 2. An absent source page refuses and leaves
    // the target as it was.
    EXPECT_EQ(Container::copy(source, 3, target, 2), Outcome::Rebuilt);
    EXPECT_EQ(layout(target), (Layout{{1, "p1"}, {3, "p2"}, {2, "new3"}}));
    auto unchanged = pages({1});
    EXPECT_EQ(Container::copy(source, 4, unchanged, 1), Outcome::Refused);
    EXPECT_EQ(layout(unchanged), layout(pages({1})));
}

TEST(ContainerTest, PagesOfOneHundredAndAboveAreRefused) {
    auto e = pages({1, 99});
    EXPECT_EQ(Container::save(e, 100, "x"), Outcome::Refused);
    EXPECT_EQ(Container::insert(e, 100), Outcome::Refused);
    // Inserting at 5 would renumber 99 to 100, so the whole insert is refused rather than partly
    // applied; the final check shows nothing moved.
    EXPECT_EQ(Container::insert(e, 5), Outcome::Refused); // would push 99 to 100
    EXPECT_EQ(Container::exchange(e, 1, 100), Outcome::Refused);
    EXPECT_EQ(Container::copy(pages({1}), 1, e, 150), Outcome::Refused);
    EXPECT_EQ(layout(e), layout(pages({1, 99})));
}

// Page numbers come from the directory and may be any 32-bit value: renumbering one up must not wrap the
// largest into a negative page (undefined behaviour that UBSan reports); such an entry keeps its number.
TEST(ContainerTest, RenumberingLeavesAPageWithoutA32BitSuccessorAsItIs) {
    constexpr int32_t largest = std::numeric_limits<int32_t>::max();
    const std::string text = Container::build(pages({1, largest, 5, std::numeric_limits<int32_t>::min()}));
    auto inserted = Container::readDirectory(text);
    ASSERT_EQ(inserted.size(), 4u);
    // Inserting at 1 raises 1 to 2 and 5 to 6, skips the largest value, which has no successor,
    // and leaves the smallest value alone because it is below 1.
    EXPECT_EQ(Container::insert(inserted, 1), Outcome::Rebuilt);
    EXPECT_EQ(layout(inserted),
              (Layout{{2, "p1"}, {largest, "p2147483647"}, {6, "p5"}, {-2147483648, "p-2147483648"}}));

    auto target = Container::readDirectory(text);
    // Copying to page 3 raises only 5 to 6; 1 stays and the copy is appended as page 3.
    EXPECT_EQ(Container::copy(pages({7}), 7, target, 3), Outcome::Rebuilt);
    EXPECT_EQ(
        layout(target),
        (Layout{{1, "p1"}, {largest, "p2147483647"}, {6, "p5"}, {-2147483648, "p-2147483648"}, {3, "p7"}}));
    // The rebuilt directory still names the page as it was.
    EXPECT_EQ(layout(Container::readDirectory(Container::build(target))), layout(target));
}

TEST(ContainerTest, DirectoryLineWithAThreeDigitPageIsStillRead) {
    const std::string text = "        75         50\n"
                             "100         73          1\n"
                             " 2         74          2\n"
                             "ab\n";
    // Page 100 needs three digits, so the first directory line is 26 bytes and the directory takes
    // 51, though the header says 50. Each entry is still read from its own offset and length: 73
    // gives a, 74 gives b and the newline.
    EXPECT_EQ(layout(Container::readDirectory(text)), (Layout{{100, "a"}, {2, "b\n"}}));
    // Rebuilt with offsets that follow the longer line.
    const std::string rebuilt = Container::build(Container::readDirectory(text));
    EXPECT_EQ(layout(Container::readDirectory(rebuilt)), (Layout{{100, "a"}, {2, "b\n"}}));
}

TEST(ContainerTest, EntriesPointingOutsideAreIgnoredAndGarbageGivesNothing) {
    struct Case {
        const char* name;
        std::string text;
        Layout expected;
    };
    const Case cases[] = {
        {"offset past the end",
         "        50         50\n 1        900          2\n 2         72          3\nabc",
         {{2, "abc"}}},
        {"length past the end", "        50         25\n 1         47        999\nabc", {}},
        {"negative offset", "        50         25\n 1         -5          2\nabc", {}},
        {"directory longer than the text",
         "        50       2500\n 1         47          3\nabc",
         {{1, "abc"}}},
        {"no header", "hello", {}},
        {"empty", "", {}},
        {"malformed line skipped",
         "        50         50\n x          1          1\n 2         72          3\nabc",
         {{2, "abc"}}},
    };
    // An offset of 900 or a length of 999 reaches past the text, and an offset of -5 is negative.
    // Such entries are dropped, as are lines whose page field is not a number, while the other
    // entries in the same directory still load.
    for (const Case& c : cases)
        EXPECT_EQ(layout(Container::readDirectory(c.text)), c.expected) << c.name;
}
