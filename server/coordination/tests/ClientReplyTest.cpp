/*
 * Exercises parseClientReply on well-formed, odd and hostile bodies. Missing fields keep their
 * defaults: txttempo 2000, and empty or zero for the rest. Several objects in one body are read in
 * order, and a later key overrides an earlier one. An "ERRO" key stops the reading. Any other
 * unusable body throws InvalidReply, whose message is the whole body. Nesting is capped at 64
 * levels, and number fields must be JSON numbers that fit.
 */
#include "coordination/ClientReply.h"

#include <gtest/gtest.h>

using namespace velmar;

namespace {

TEST(ClientReply, ReadsEveryFieldAndKeepsDefaultsForMissingOnes) {
    // The unknown key "outra", holding an array, is skipped without error.
    const ClientReply r =
        parseClientReply(R"({"metodo":"comando","numeroSerie":"1234","nRele":1,)"
                         R"("releTempo":3,"texto":"BEM VINDO","txttempo":3000,"outra":[1]})");
    EXPECT_EQ(r.metodo, "comando");
    EXPECT_EQ(r.numeroSerie, "1234");
    EXPECT_EQ(r.nRele, 1);
    EXPECT_EQ(r.releTempo, 3);
    EXPECT_EQ(r.texto, "BEM VINDO");
    EXPECT_EQ(r.txttempo, 3000);
    EXPECT_FALSE(r.erro);

    const ClientReply d = parseClientReply(R"({"metodo":"comando"})");
    EXPECT_EQ(d.numeroSerie, "");
    EXPECT_EQ(d.nRele, 0);
    EXPECT_EQ(d.releTempo, 0);
    EXPECT_EQ(d.texto, "");
    EXPECT_EQ(d.txttempo, 2000);

    // An empty body is no error: every field keeps its default.
    const ClientReply vazio = parseClientReply("");
    EXPECT_EQ(vazio.metodo, "");
    EXPECT_EQ(vazio.txttempo, 2000);
}

TEST(ClientReply, TextFieldsTakeTheWrittenFormOfNumbersAndNumbersAreCutToWholes) {
    // A number in a text field takes its JSON written form, and a fraction in a number field is
    // cut toward zero, so 1.9 gives 1 and not 2.
    const ClientReply r = parseClientReply(R"({"numeroSerie":1234,"texto":12.5,"nRele":1.9,"releTempo":-2})");
    EXPECT_EQ(r.numeroSerie, "1234");
    EXPECT_EQ(r.texto, "12.5");
    EXPECT_EQ(r.nRele, 1);
    EXPECT_EQ(r.releTempo, -2);
}

TEST(ClientReply, ObjectsInARowAreReadInOrderLaterKeysWin) {
    // Blanks and CR LF around and between objects are skipped. The second object replaces texto
    // but leaves the first object's nRele in place.
    const ClientReply r =
        parseClientReply(" {\"texto\":\"A\",\"nRele\":1}\n{\"texto\":\"B\"}{\"metodo\":\"x\"} \r\n");
    EXPECT_EQ(r.texto, "B");
    EXPECT_EQ(r.nRele, 1);
    EXPECT_EQ(r.metodo, "x");
}

TEST(ClientReply, ErroEndsTheReadingWithTheSerialNumberReadSoFar) {
    // Reading stops at ERRO. The second numeroSerie, the object with the non-numeric nRele and the
    // trailing garbage are never reached, so they raise no InvalidReply.
    const ClientReply r = parseClientReply(
        R"({"numeroSerie":"1","ERRO":"SEM CADASTRO","numeroSerie":"2"}{"nRele":"not a number"} garbage)");
    ASSERT_TRUE(r.erro);
    EXPECT_EQ(*r.erro, "SEM CADASTRO");
    EXPECT_EQ(r.numeroSerie, "1");

    const ClientReply s = parseClientReply(R"({"ERRO":"X"})");
    ASSERT_TRUE(s.erro);
    EXPECT_EQ(s.numeroSerie, "");
}

TEST(ClientReply, UnusableBodiesFailWithTheWholeBodyAsMessage) {
    // A bare word, a bare number, anything before or after the objects, an unclosed object, a
    // top-level array, string or null, and a comma between objects.
    const char* corpos[] = {
        "OK",
        "5",
        R"(5{"metodo":"comando"})",
        R"({"metodo":"comando"}5)",
        R"({"a":1}{)",
        R"({"a":1}x)",
        "[1,2]",
        R"("texto")",
        "{",
        "null",
        R"({"a":1},{"b":2})",
    };
    for (const char* corpo : corpos) {
        try {
            parseClientReply(corpo);
            ADD_FAILURE() << "accepted: " << corpo;
        } catch (const InvalidReply& e) {
            EXPECT_EQ(std::string(e.what()), corpo);
        }
    }
}

TEST(ClientReply, NestingIsLimitedTo64LevelsWhereverItHides) {
    // The object counts as one level, so aninhado(64) is the object plus 63 nested arrays, exactly
    // 64 levels, and aninhado(65) is one too many.
    auto aninhado = [](std::size_t niveis) { // an object holding niveis - 1 arrays
        return R"({"metodo":"comando","x":)" + std::string(niveis - 1, '[') + std::string(niveis - 1, ']') +
               R"(,"texto":"A"})";
    };
    EXPECT_EQ(parseClientReply(aninhado(64)).texto, "A");
    struct Caso {
        const char* nome;
        std::string corpo;
    } casos[] = {
        {"65 levels", aninhado(65)},
        {"100 000 levels", aninhado(100000)},
        {"deep in a second object", R"({"metodo":"comando"})" + aninhado(70)},
        {"unclosed", std::string(100000, '[')},
    };
    for (const auto& c : casos) {
        try {
            parseClientReply(c.corpo);
            ADD_FAILURE() << "accepted: " << c.nome;
        } catch (const InvalidReply& e) {
            EXPECT_STREQ(e.what(), "resposta aninhada alem de 64 niveis") << c.nome;
        }
    }
    // Brackets inside strings are text, not nesting.
    EXPECT_EQ(parseClientReply(R"({"texto":")" + std::string(200, '[') + R"("})").texto,
              std::string(200, '['));
}

TEST(ClientReply, NumberFieldsMustBeJsonNumbersThatFit) {
    // Strings, booleans, null and arrays fail even when their text is a number. 4294967296 and
    // -3000000000 lie outside a 32-bit int, and 1e300 is far beyond any int.
    const char* corpos[] = {
        R"({"nRele":"1"})",      R"({"releTempo":true})",   R"({"txttempo":null})",
        R"({"nRele":[1]})",      R"({"nRele":4294967296})", R"({"releTempo":-3000000000})",
        R"({"txttempo":1e300})",
    };
    for (const char* corpo : corpos)
        EXPECT_THROW(parseClientReply(corpo), InvalidReply) << corpo;
}

} // namespace
