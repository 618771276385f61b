// Template texts: the Base64 line rule, lenient decoding, the 2/20/4 field layout, round trips and texts
// that hold no whole template.
#include "finger/TemplateTexto.h"
#include "FingerTestSupport.h"
#include "finger/Base64Mime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmar;
using velmar::testing::fazTemplate;

namespace {

// Deterministic bytes (i*7 + 3) mod 256, e.g. 3, 10, 17, so every length has checkable content.
std::string bytesDe(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

// Splits on CR LF.
std::vector<std::string> linhas(const std::string& texto) {
    std::vector<std::string> saida;
    std::size_t inicio = 0;
    for (std::size_t p; (p = texto.find("\r\n", inicio)) != std::string::npos; inicio = p + 2)
        saida.push_back(texto.substr(inicio, p - inicio));
    // The remainder after the last CR LF is always pushed, so a text ending in CR LF would give an
    // empty last part.
    saida.push_back(texto.substr(inicio));
    return saida;
}

} // namespace

// Standard Base64 with '=' padding; 0xFB 0xFF 0x00 uses both '+' and '/'.
TEST(Base64Mime, KnownValues) {
    EXPECT_EQ(codificaBase64Mime(""), "");
    EXPECT_EQ(codificaBase64Mime("M"), "TQ==");
    EXPECT_EQ(codificaBase64Mime("Ma"), "TWE=");
    EXPECT_EQ(codificaBase64Mime("Man"), "TWFu");
    EXPECT_EQ(codificaBase64Mime(std::string("\xFB\xFF\x00", 3)), "+/8A");
}

// A line break after every 57 input bytes (76 characters), none after the last line.
TEST(Base64Mime, LineBreakEvery76CharactersAndNoneAtTheEnd) {
    // Sizes sit around multiples of 57: 114 bytes give (114 + 56) / 57 = 2 full lines, and 115
    // give 3, the last of 4 characters.
    for (std::size_t n : {1u, 56u, 57u, 58u, 113u, 114u, 115u, 171u, 1000u}) {
        const std::string texto = codificaBase64Mime(bytesDe(n));
        const auto partes = linhas(texto);
        EXPECT_EQ(partes.size(), (n + 56) / 57) << n << " bytes";
        for (std::size_t i = 0; i + 1 < partes.size(); ++i)
            EXPECT_EQ(partes[i].size(), 76u) << n << " bytes, line " << i;
        EXPECT_FALSE(partes.back().empty()) << n << " bytes";
        EXPECT_LE(partes.back().size(), 76u);
        EXPECT_NE(texto.substr(texto.size() - 2), "\r\n");
        EXPECT_EQ(decodificaBase64Mime(texto), bytesDe(n)) << n << " bytes";
    }
}

TEST(Base64Mime, DecodingIgnoresOutsideCharactersAndTakesShortTails) {
    struct Caso {
        const char* texto;
        std::string bytes;
    } casos[] = {
        {"TWFu", "Man"},
        {"TW\r\nFu", "Man"},
        {" T W F u \t", "Man"},
        {"TW=Fu", "Man"}, // '=' in the middle is skipped like any outside character
        {"TWE", "Ma"},    // 3-character tail: 2 bytes
        {"TWE=", "Ma"},
        {"TQ", "M"},      // 2-character tail: 1 byte
        {"TR", "M"},      // unused low bits set: ignored
        {"TWFuT", "Man"}, // a single leftover character gives nothing
        {"T", ""},
        {"", ""},
        {"@#$%^&*", ""},
        {"TW\xC3\xA9"
         "Fu",
         "Man"}, // non-ASCII bytes are outside the alphabet
    };
    // Every character outside the alphabet is skipped, including CR LF and '=' anywhere; the tail
    // then gives 2 bytes from 3 characters, 1 from 2, and none from 1.
    for (const auto& c : casos)
        EXPECT_EQ(decodificaBase64Mime(c.texto), c.bytes) << "'" << c.texto << "'";
}

// Clear text is the finger in 2 columns, the user in 20 and the byte count in 4, each left-aligned
// and blank-padded, then the raw bytes: "1 ", "12" and 18 blanks, "3   ", then 3 bytes.
TEST(TemplateTexto, FieldLayoutIsTwoTwentyFourBlankPadded) {
    const auto t = fazTemplate("12", 1, {0x00, 0xFF, 0x41}, 45, 500);
    EXPECT_EQ(decodificaBase64Mime(templateParaTexto(t)),
              "1 " + ("12" + std::string(18, ' ')) + "3   " + std::string("\x00\xFF\x41", 3));
}

// Each field is cut to its width: 123 keeps "12", a 24-character user keeps its first 20, and
// "José" takes 4 columns because é is written as the single byte 0xE9.
TEST(TemplateTexto, FieldsLongerThanTheirWidthAreCut) {
    struct Caso {
        int dedo;
        std::string usuario;
        std::string cabecalho;
    } casos[] = {
        {123, "1", "12" + ("1" + std::string(19, ' ')) + "1   "},
        {-5, "", "-5" + std::string(20, ' ') + "1   "},
        {7, "123456789012345678901234", "7 " + std::string("12345678901234567890") + "1   "},
        {10, "José", "10" + ("Jos\xE9" + std::string(16, ' ')) + "1   "}, // ANSI code page
    };
    for (const auto& c : casos) {
        const std::string claro =
            decodificaBase64Mime(templateParaTexto(fazTemplate(c.usuario, c.dedo, {9})));
        EXPECT_EQ(claro.substr(0, 26), c.cabecalho) << c.dedo << " " << c.usuario;
    }
}

// Rigidez and Resolucao are not carried in the text, so they come back as 0; sizes up to 9999 fit
// the four-digit field.
TEST(TemplateTexto, RoundTripGivesTheTemplateBackWithZeroRigidezAndResolucao) {
    for (std::size_t n : {0u, 1u, 31u, 320u, 9999u}) {
        std::vector<std::uint8_t> bytes(n);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 13);
        const auto t = fazTemplate("José 7", 3, bytes, 45, 500);
        const auto lido = templateDeTexto(templateParaTexto(t));
        auto esperado = t;
        esperado.Rigidez = 0;
        esperado.Resolucao = 0;
        EXPECT_EQ(lido, esperado) << n << " bytes";
    }
}

// A template at kCapacidade has a byte count that does not fit four digits, so writing it as text
// throws.
TEST(TemplateTexto, ASizeThatDoesNotFitFourDigitsIsRefused) {
    const auto t = fazTemplate("1", 1, std::vector<std::uint8_t>(TTemplateFinger::kCapacidade, 1));
    EXPECT_THROW(templateParaTexto(t), TemplateTextoInvalido);
}

// Fields are trimmed of blanks and control characters ("\t  ab c \x01" gives "ab c"); a finger of
// "x1" reads 0 but "+4" reads 4, a size of "zz" gives no bytes, and 0xE9 reads back as é.
TEST(TemplateTexto, ReadingTrimsFieldsAndReadsNonNumbersAsZero) {
    struct Caso {
        std::string claro;
        int dedo;
        std::string usuario;
        std::string bytes;
    } casos[] = {
        // trailing bytes past the size are ignored
        {" 3" + completaCampo("\t  ab c \x01", 20) + "2\r  " + "XYZ", 3, "ab c", "XY"},
        {"x1" + completaCampo("abc", 20) + "2   " + "QR", 0, "abc", "QR"},
        {"+4" + completaCampo("abc", 20) + "zz  " + "QR", 4, "abc", ""}, // size not a number: no bytes
        {std::string(26, ' '), 0, "", ""},
        {"1 " + completaCampo("Jos\xE9", 20) + "0   ", 1, "José", ""},
    };
    for (const auto& c : casos) {
        const auto t = templateDeTexto(codificaBase64Mime(c.claro));
        EXPECT_EQ(t.IndiceDedo, c.dedo) << c.claro;
        EXPECT_EQ(t.Usuario, c.usuario) << c.claro;
        EXPECT_EQ(std::string(t.tpt().begin(), t.tpt().end()), c.bytes) << c.claro;
        EXPECT_EQ(t.Rigidez, 0);
        EXPECT_EQ(t.Resolucao, 0);
    }
}

// A text that decodes to fewer bytes than it announces holds no whole template: it is refused, and
// nothing past the decoded bytes is read.
TEST(TemplateTexto, TruncatedTextsAreRefused) {
    // 300 bytes make 326 clear bytes after the 26-byte header, so a text decoding to any shorter
    // prefix, losing its final Base64 group, or announcing a size of -3 is refused.
    const std::string cheio = templateParaTexto(fazTemplate("12", 1, std::vector<std::uint8_t>(300, 0x5A)));
    const std::string claro = decodificaBase64Mime(cheio);
    const std::vector<std::string> truncados = {
        "",
        codificaBase64Mime(claro.substr(0, 25)),
        codificaBase64Mime(claro.substr(0, 26)),
        codificaBase64Mime(claro.substr(0, 325)),
        cheio.substr(0, cheio.size() - 4),
        codificaBase64Mime("1 " + completaCampo("12", 20) + "-3  abc"),
    };
    for (const auto& texto : truncados)
        EXPECT_THROW(templateDeTexto(texto), TemplateTextoInvalido) << texto.size() << " characters";
    EXPECT_EQ(templateDeTexto(codificaBase64Mime(claro.substr(0, 326))).tamanho(), 300);
}

TEST(TemplateTexto, CompletaCampoCutsOrPadsWithBlanks) {
    struct Caso {
        const char* texto;
        std::size_t largura;
        const char* campo;
    } casos[] = {{"abc", 2, "ab"}, {"a", 3, "a  "}, {"", 2, "  "}, {"abcd", 4, "abcd"}, {"abc", 0, ""}};
    // Texts longer than the width are cut, shorter ones padded on the right with blanks, and width
    // 0 gives an empty field.
    for (const auto& c : casos)
        EXPECT_EQ(completaCampo(c.texto, c.largura), c.campo) << c.texto << " " << c.largura;
}
