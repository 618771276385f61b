/*
 * Tests the velmar::text conversions between UTF-8 and single-byte text. A parameter table runs
 * utf8ToLatin1 and utf8ToAnsi on one input per case and compares the exact bytes. Separate tests
 * check round trips over every nonzero byte, a replacement character the caller picks, and the
 * character-counting helpers.
 */
#include "base/TextEncoding.h"

#include <gtest/gtest.h>

using namespace velmar::text;

// Each row holds one UTF-8 input and the bytes each converter must return; name is appended to the
// test's name by the lambda closing the instantiation.
struct EncodingCase {
    const char* name;
    std::string utf8;
    std::string latin1;
    std::string ansi;
};

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, ConvertsBothWays) {
    const auto& c = GetParam();
    EXPECT_EQ(utf8ToLatin1(c.utf8), c.latin1);
    EXPECT_EQ(utf8ToAnsi(c.utf8), c.ansi);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Encodings,
    ::testing::Values(EncodingCase{"ascii", "OLA 123#", "OLA 123#", "OLA 123#"},
                      EncodingCase{"accents", "Jo\xC3\xA3o \xC3\xA9", "Jo\xE3o \xE9", "Jo\xE3o \xE9"},
                      // U+20AC EURO: Latin-1 lacks it ('?', not its low byte 0xAC), cp1252 has it at 0x80
                      EncodingCase{"euro", "\xE2\x82\xAC", "?", "\x80"},
                      // U+4E2D: in neither
                      EncodingCase{"cjk", "\xE4\xB8\xAD", "?", "?"},
                      // an invalid byte is taken as the Latin-1 character of its code
                      EncodingCase{"invalid",
                                   "a\xFF"
                                   "b",
                                   "a\xFF"
                                   "b",
                                   "a\xFF"
                                   "b"}),
    [](const auto& info) { return info.param.name; });

TEST(TextEncoding, RoundTripsThroughLatin1AndAnsi) {
    // Holds bytes 1 through 255, each once, so every nonzero single-byte code must survive
    // conversion to UTF-8 and back.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(utf8ToLatin1(latin1ToUtf8(all)), all);
    EXPECT_EQ(utf8ToLatin1("a\xE2\x82\xAC", '_'), "a_") << "the replacement is the caller's choice";
    EXPECT_EQ(utf8ToAnsi(ansiToUtf8(all)), all);
    EXPECT_TRUE(isValidUtf8(latin1ToUtf8(all)));
    EXPECT_EQ(ansiToUtf8("\x80"), "\xE2\x82\xAC");
}

TEST(TextEncoding, LeftCountsCharactersNotBytes) {
    // The count is in characters: one ASCII letter plus two two-byte sequences gives five bytes
    // back, and z is cut.
    EXPECT_EQ(utf8Left("a\xC3\xA3\xC3\xA3z", 3), "a\xC3\xA3\xC3\xA3");
    EXPECT_EQ(utf8Length("a\xC3\xA3\xC3\xA3z"), 4u);
    // A count past the end returns the whole text rather than failing.
    EXPECT_EQ(utf8Left("ab", 5), "ab");
    EXPECT_FALSE(isValidUtf8("\xC3"));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80")); // a surrogate
}
