/*
 * Tests the velmar::text helpers: parseWholeNumber against a table of accepted and refused texts,
 * case-insensitive comparison and lowering that fold ASCII letters only, whitespace trimming, and
 * HTML escaping.
 */
#include "base/TextRules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace velmar::text;

namespace {

struct NumberCase {
    const char* text;
    bool ok;
    int value;
};

// gtest finds this through argument-dependent lookup and prints a case as its quoted text instead
// of the struct's raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class WholeNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WholeNumbers, AcceptOneOptionalSignAndDigitsOnly) {
    const NumberCase& c = GetParam();
    // Starts at a value no row expects, so the second check catches any write a refused text
    // makes.
    int value = 777;
    EXPECT_EQ(parseWholeNumber(c.text, value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : 777) << "a refused text leaves the value alone";
}

// Both int limits are accepted and one past the top is refused. The minimum is written as
// -2147483647 - 1 because the literal 2147483648 does not fit an int before negation. Empty and
// sign-only text, doubled signs, surrounding spaces, hex and exponent forms are all refused.
INSTANTIATE_TEST_SUITE_P(
    TextRules, WholeNumbers,
    ::testing::Values(NumberCase{"0", true, 0}, NumberCase{"42", true, 42}, NumberCase{"+5", true, 5},
                      NumberCase{"-5", true, -5}, NumberCase{"2147483647", true, 2147483647},
                      NumberCase{"-2147483648", true, -2147483647 - 1}, NumberCase{"2147483648", false, 0},
                      NumberCase{"", false, 0}, NumberCase{"+", false, 0}, NumberCase{"-", false, 0},
                      NumberCase{"+-5", false, 0}, NumberCase{"-+5", false, 0}, NumberCase{"++5", false, 0},
                      NumberCase{"--5", false, 0}, NumberCase{" 5", false, 0}, NumberCase{"5 ", false, 0},
                      NumberCase{"0x10", false, 0}, NumberCase{"1e3", false, 0}));

} // namespace

// Ordering folds case first: finger sorts before PLC because f is below p, and a prefix such as PL
// sorts before the longer plc.
TEST(TextRules, CaseTrimAndOrderFollowOneRule) {
    EXPECT_TRUE(equalsNoCase("/Metodos/Comando", "/metodos/comando"));
    EXPECT_FALSE(equalsNoCase("/metodos/comando", "/metodos/comand"));
    EXPECT_FALSE(equalsNoCase(std::string_view("a\0b", 3), "a")) << "the whole text counts, not up to a NUL";
    EXPECT_FALSE(equalsNoCase("\xC3\x89", "\xC3\xA9")) << "only ASCII letters fold";
    EXPECT_LT(compareNoCase("finger", "PLC"), 0);
    EXPECT_EQ(compareNoCase("plc", "PLC"), 0);
    EXPECT_LT(compareNoCase("PL", "plc"), 0);
    EXPECT_GT(compareNoCase("plc", "PL"), 0);
    EXPECT_EQ(toLowerAscii("HTTP://Host\xC3\x89"), "http://host\xC3\x89");
    EXPECT_EQ(trim(" \t\r\nCONFIG \r\n"), "CONFIG");
    EXPECT_EQ(trim(" \t "), "");
    EXPECT_EQ(trim("a b"), "a b");
}

TEST(TextRules, EscapeHtmlLeavesNoMarkupOrQuoteOfItsOwn) {
    // The row "&amp;" shows that already-escaped text is escaped again, because every ampersand is
    // replaced.
    const std::pair<std::string, std::string> cases[] = {
        {"localhost:8080", "localhost:8080"},
        {"\"><script>alert(1)</script>", "&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a'b&c", "a&#39;b&amp;c"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(velmar::text::escapeHtml(in), out) << in;
}
