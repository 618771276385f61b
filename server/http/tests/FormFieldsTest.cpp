/*
 * Tests FormFields: decode turns form-encoded text into UTF-8, and parse splits a body into fields
 * that are read as text or as integers.
 */
#include "http/FormFields.h"

#include <gtest/gtest.h>

using velmar::FormFields;

TEST(FormFields, DecodingTable) {
    struct Case {
        const char* encoded;
        const char* decoded;
    };
    // '+' is a space and %23 is '#'. A '%' without two hex digits after it is kept as written. A
    // valid UTF-8 sequence stays as it is, and a lone byte that is not UTF-8 is read as Latin-1.
    for (const Case& c : {Case{"A+B%23", "A B#"}, Case{"100%", "100%"}, Case{"%zz%4", "%zz%4"},
                          Case{"%C3%A3", "\xC3\xA3"},     // UTF-8 stays
                          Case{"Jo%E3o", "Jo\xC3\xA3o"}}) // Latin-1 byte becomes its character
        EXPECT_EQ(FormFields::decode(c.encoded), c.decoded) << c.encoded;
    // Built with an explicit length, because a plain literal would end at the NUL that %00
    // produces.
    EXPECT_EQ(FormFields::decode("%00x"), std::string("\0x", 2));
}

TEST(FormFields, NamesWithoutCaseFirstWinsAbsentIsEmpty) {
    // Names ignore case and the first occurrence wins. The empty pair between && is skipped, and a
    // name with no '=' reads as empty text.
    const auto f = FormFields::parse("NUMEROSERIE=1&numeroSerie=2&texto=a%3Db&&flag&nRele=abc&releTempo=-7");
    EXPECT_EQ(f.text("numeroSerie"), "1");
    EXPECT_EQ(f.text("texto"), "a=b");
    EXPECT_EQ(f.text("flag"), "");
    EXPECT_EQ(f.text("missing"), "");
    // lenientInt gives 0 for text that is not a number and accepts a sign.
    EXPECT_EQ(f.lenientInt("nRele"), 0);
    EXPECT_EQ(f.lenientInt("releTempo"), -7);
    int v = 42;
    EXPECT_FALSE(f.strictInt("missing", v));
    // strictInt fails on a missing field, on 99999999999 (which exceeds a 32-bit int) and on a
    // leading space; on success it writes the value into v.
    EXPECT_FALSE(FormFields::parse("idxDedo=99999999999").strictInt("idxDedo", v));
    EXPECT_FALSE(FormFields::parse("idxDedo= 3").strictInt("idxDedo", v));
    EXPECT_TRUE(FormFields::parse("idxDedo=3").strictInt("idxDedo", v));
    EXPECT_EQ(v, 3);
}
