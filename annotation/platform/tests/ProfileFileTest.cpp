// The profile reader: case-insensitive lookup, defaults, field size cuts, comments, quotes, line ends.
#include "platform/ProfileFile.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace skrivo;

TEST(ProfileFile, LooksUpWithoutRegardToCaseAndFallsBackToTheDefault) {
    // The text has a comment line, both CRLF and LF endings, spaces around '=', a quoted value
    // with inner spaces, a repeated key, a line with no '=', an empty value and a second [Menus]
    // section.
    const ProfileFile p = ProfileFile::parse("; texts\r\n[Menus]\r\nBringToFront = Nach vorne\r\n"
                                             "EditShape=\"  Form  \"\r\n[dialogs]\nOK=Ja\nOK=Nein\n"
                                             "novalue\nEmpty=\n[Menus]\nNew=Neu\n");
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Menus", "BringToFront", "Nach vorne"},
        {"MENUS", "bringtofront", "Nach vorne"},
        {"Menus", "EditShape", "  Form  "},
        {"Dialogs", "OK", "Ja"},
        {"Dialogs", "Empty", ""},
        {"Menus", "New", "Neu"},
        {"Menus", "SendToBack", "Send To Back"},
        {"Nowhere", "OK", "Send To Back"},
        {"Dialogs", "novalue", "Send To Back"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.getString(c.section, c.key, "Send To Back", 50), c.expected) << c.section << "/" << c.key;
}

TEST(ProfileFile, ValuesAreCutToTheFieldSize) {
    const ProfileFile p = ProfileFile::parse("[S]\nlong=" + std::string(80, 'x') + "\n");
    // A field size of 50 holds at most 49 characters, leaving room for a terminator. The default
    // is cut the same way.
    EXPECT_EQ(p.getString("S", "long", "", 50).size(), 49u);
    EXPECT_EQ(p.getString("S", "missing", std::string(60, 'd'), 50).size(), 49u);
    // With a size of 1 only the terminator fits, and 0 also gives an empty string.
    EXPECT_EQ(p.getString("S", "long", "", 1), "");
    EXPECT_EQ(p.getString("S", "long", "", 0), "");
}

TEST(ProfileFile, NumbersAndMissingFiles) {
    const ProfileFile p = ProfileFile::parse("[S]\nn=42\nneg=-7\nbad=x1\n");
    EXPECT_EQ(p.getInt("S", "n", 0), 42);
    EXPECT_EQ(p.getInt("S", "neg", 0), -7);
    // Text that does not start as a number gives the default, not a partial value.
    EXPECT_EQ(p.getInt("S", "bad", 5), 5);
    EXPECT_EQ(p.getInt("S", "none", 9), 9);
    // A missing file loads as an empty profile, so every lookup returns its default.
    const ProfileFile missing = ProfileFile::load("/nonexistent/skri_txt.ini");
    EXPECT_EQ(missing.getString("Menus", "New", "New ...", 50), "New ...");

    const skrivo::testing::TempFolder tmp("profile");
    const auto path = tmp / "skri_txt.ini";
    {
        std::ofstream out(path, std::ios::binary);
        out << "[Menus]\r\nNew=Nouveau \xE9\r\n";
    }
    // Section and key match without regard to case. The CRLF is stripped, and the non-ASCII byte
    // passes through unchanged.
    EXPECT_EQ(ProfileFile::load(path).getString("menus", "new", "", 50), "Nouveau \xE9");
}
