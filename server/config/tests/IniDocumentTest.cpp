/*
 * Tests IniDocument, which parses INI text, looks keys up without regard to case, and serializes
 * back keeping lines it does not understand. It also checks that the first of duplicate sections
 * and keys wins, that line breaks in a value become spaces, and that odd bytes load and
 * round-trip.
 */
#include "config/IniDocument.h"

#include <gtest/gtest.h>

using velmar::IniDocument;

TEST(IniDocument, LooksUpWithoutRegardToCaseAndKeepsOtherLines) {
    // The value's trailing blank is trimmed on reading ("9090 " gives "9090"); on writing, the \r
    // is dropped.
    const std::string text = "; comment\n[Config]\nPorta_TCP = 9090 \r\ngarbage line\n\n[OTHER]\nX=1\n";
    auto doc = IniDocument::parse(text);
    EXPECT_EQ(doc.get("CONFIG", "PORTA_TCP"), "9090");
    EXPECT_EQ(doc.get("config", "porta_tcp"), "9090");
    EXPECT_TRUE(doc.hasSection("other"));
    EXPECT_FALSE(doc.hasKey("CONFIG", "X"));
    doc.set("CONFIG", "CACHE", "1");
    // The new key goes right after the section's last key line, ahead of the unrecognized line.
    EXPECT_EQ(doc.serialize(),
              "; comment\n[Config]\nPorta_TCP = 9090 \nCACHE=1\ngarbage line\n\n[OTHER]\nX=1\n");
}

TEST(IniDocument, FirstOfDuplicateSectionsAndKeysCounts) {
    auto doc = IniDocument::parse("[A]\nk=1\nk=2\n[a]\nk=3\nj=4\n");
    EXPECT_EQ(doc.get("A", "k"), "1");
    EXPECT_FALSE(doc.hasKey("A", "j")); // the second [a] is never consulted
    // Setting through "a" changes the first k of the first [A], not the later [a].
    doc.set("a", "K", "9");
    EXPECT_EQ(doc.serialize(), "[A]\nk=9\nk=2\n[a]\nk=3\nj=4\n");
}

TEST(IniDocument, ValueCannotPlantLinesOfItsOwn) {
    IniDocument doc;
    // Each CR and each LF becomes one space, so "\r\n" leaves two spaces.
    doc.set("CONFIG", "COMANDO_TECLADO", "http://x\n[PROTECAO]\r\nSENHA_CONFIG=");
    const auto again = IniDocument::parse(doc.serialize());
    EXPECT_FALSE(again.hasSection("PROTECAO"));
    EXPECT_EQ(again.get("CONFIG", "COMANDO_TECLADO"), "http://x [PROTECAO]  SENHA_CONFIG=");
}

TEST(IniDocument, OddInputLoads) {
    // A line with no '=' and one with an empty key are dropped; a NUL stays inside the value;
    // "[broken" opens no section, so LONG stays in CONFIG.
    std::string text = "[CONFIG]\nCACHE\n=novalue\nPORTA_TCP=80";
    text += std::string(1, '\0') + "80\n[broken\nLONG=" + std::string(100000, 'x') + "\n\xFF\xFE=\xC3\n";
    const auto doc = IniDocument::parse(text);
    EXPECT_FALSE(doc.hasKey("CONFIG", "CACHE"));
    EXPECT_EQ(doc.get("CONFIG", "PORTA_TCP"), std::string("80") + '\0' + "80");
    EXPECT_EQ(doc.get("CONFIG", "LONG")->size(), 100000u);
    EXPECT_EQ(doc.get("CONFIG", "\xFF\xFE"), "\xC3");
    // After one round trip the serialized text no longer changes.
    EXPECT_EQ(IniDocument::parse(doc.serialize()).serialize(), doc.serialize());
}
