/*
 * Tests three text encoders against fixed expectations. codificaURL escapes a fixed set of
 * characters and control bytes, and leaves UTF-8 text up to code point 8364 as it is.
 * encodeFormField escapes Latin-1 form values and turns blanks into plus signs.
 * escapeNonAsciiBytes escapes only the non-ASCII and 0x7F bytes of an address.
 */
#include "coordination/UrlEncoding.h"
#include "base/TextEncoding.h"

#include <gtest/gtest.h>

using namespace velmar;

namespace {

struct Caso {
    const char* entrada;
    const char* esperado;
};

// The expected outputs show the rules. A code point above 8364 becomes % followed by its hex
// digits: 8365 is 0x20AD, so the output is "%20AD". Controls become two hex digits, and the
// punctuation in the last non-empty row passes through untouched.
TEST(CodificaURL, EscapesTheEightCharactersControlsAndCodesAbove8364) {
    const Caso casos[] = {
        {"A B#", "A%20B%23"},
        {"*#%<> []", "%2A%23%25%3C%3E%20%5B%5D"},
        {"http://h:80/p.php?info=1&ns=2&dispositivo=x&", "http://h:80/p.php?info=1&ns=2&dispositivo=x&"},
        {"linha\nnova\ttab\r", "linha%0Anova%09tab%0D"},
        {"\x01", "%01"},
        {"Jos\xC3\xA9 \xE2\x82\xAC", "Jos\xC3\xA9%20\xE2\x82\xAC"}, // é and € (8364) stay
        {"\xE2\x82\xAD", "%20AD"},                                  // 8365 is escaped, more digits
        {"%41", "%2541"},                                           // an escape already there is escaped
        {"~!$'()+,;@{}|^`\"\\", "~!$'()+,;@{}|^`\"\\"},
        {"", ""},
    };
    // Streaming the input names the failing row, since one test covers every case.
    for (const Caso& c : casos)
        EXPECT_EQ(codificaURL(c.entrada), c.esperado) << "entrada: " << c.entrada;
}

TEST(FormEncoding, LatinOneBytesAreEscapedAndBlanksBecomePlus) {
    // utf8ToLatin1 turns é into the single byte 0xE9, hence %E9. A literal + and % are escaped so
    // they cannot be read back as a blank or an escape.
    EXPECT_EQ(encodeFormField(text::utf8ToLatin1("a b&c=Jos\xC3\xA9+%")), "a+b%26c%3DJos%E9%2B%25");
    EXPECT_EQ(encodeFormField("AZaz09-._~"), "AZaz09-._~");
}

TEST(FormEncoding, NonAsciiBytesOfAnAddressAreEscaped) {
    EXPECT_EQ(escapeNonAsciiBytes("/p?info=Jos\xC3\xA9&\x7F"), "/p?info=Jos%C3%A9&%7F");
}

} // namespace
