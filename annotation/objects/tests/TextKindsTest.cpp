// Labels and notes: drawing at two scales, icons, hit tests, commands, and their records.
#include "objects/ALabel.h"
#include "objects/ANotes.h"
#include "objects/MenuTexts.h"
#include "objects/TextSettings.h"
#include "platform/Bitmap.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace skrivo;
using skrivo::testing::TestHost;

namespace {

// Fixture giving each test a 400 by 300 headless host and a view state that draws into its window.
class TextKindsTest : public ::testing::Test {
protected:
    TextKindsTest() {
        state.window = host.hwnd();
        // Loading a missing settings file resets menu and dialog texts to their built-in defaults,
        // so a file loaded by an earlier test cannot change the texts these tests expect.
        TextSettings::load("/nonexistent/skri_txt.ini");
    }

    // Builds an object of kind T on the fixture's view state with the given box and refreshes its
    // handles, which later hit tests and handle checks read.
    template <typename T>
    std::unique_ptr<T> box(int32_t l, int32_t t, int32_t w, int32_t h) {
        auto b = std::make_unique<T>(state);
        b->left = l;
        b->top = t;
        b->width = w;
        b->height = h;
        b->UpdateHandles();
        return b;
    }
    // Pixels of the colour inside the rectangle.
    int32_t count(const RECT& r, COLORREF c) const {
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                n += host.pixel(x, y) == c;
        return n;
    }
    // The rows holding text-coloured pixels inside the rectangle.
    int32_t inkRows(const RECT& r, COLORREF ink) const {
        int32_t rows = 0;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            // A row counts once however many ink pixels it holds, so the total measures the height
            // the text covers, not how much ink there is.
            bool any = false;
            for (int32_t x = r.left; x < r.right && !any; ++x)
                any = host.pixel(x, y) == ink;
            rows += any;
        }
        return rows;
    }

    TestHost host{400, 300};
    ViewState state;
};

} // namespace

TEST_F(TextKindsTest, DefaultsOfANewLabelAndNote) {
    ALabel l(state);
    ANotes n(state);
    EXPECT_EQ(l.GetText(), "Label");
    EXPECT_EQ(n.GetText(), "Memo");
    // A label's box and text backgrounds start as one colour; only the font background command
    // splits them.
    EXPECT_EQ(l.backColor, 0x8000FFu);
    EXPECT_EQ(l.textBackColor, 0x8000FFu);
    EXPECT_EQ(n.backColor, 0x00FFFFu);
    EXPECT_EQ(n.textBackColor, 0x00FFFFu);
    EXPECT_EQ(l.backMode, 2);
    EXPECT_EQ(l.font.height, 16);
    EXPECT_STREQ(l.font.faceName, "Arial");
    EXPECT_EQ(l.iconic, 0);
}

TEST_F(TextKindsTest, LabelIsCentredAndCleansItsText) {
    auto l = box<ALabel>(50, 50, 200, 60);
    l->textColor = 0xFF0000;
    l->SetText("Hi\t{x}\xE9");
    l->Draw(nullptr);
    EXPECT_EQ(l->GetText(), "Hi {x}\xE9"); // the tab is a control character; braces and accents stay
    // The box is drawn in its colour; the text ink is centred: as much ink left of the middle as right.
    EXPECT_EQ(host.pixel(60, 55), 0x8000FFu);
    // Bounds of every text-coloured pixel in the box, with its right and bottom edges included,
    // hence 251 and 111; for the box spanning 50 to 250 and 50 to 110, centred text has its middle
    // near x 150 and y 80, which the checks allow within 6 pixels.
    const RECT ink = [&] {
        RECT r{400, 300, 0, 0};
        for (int32_t y = 50; y < 111; ++y)
            for (int32_t x = 50; x < 251; ++x)
                if (host.pixel(x, y) == 0xFF0000u) {
                    r.left = std::min(r.left, x);
                    r.right = std::max(r.right, x + 1);
                    r.top = std::min(r.top, y);
                    r.bottom = std::max(r.bottom, y + 1);
                }
        return r;
    }();
    ASSERT_LT(ink.left, ink.right);
    EXPECT_NEAR((ink.left + ink.right) / 2, 150, 6);
    EXPECT_NEAR((ink.top + ink.bottom) / 2, 80, 6);
    // In the record the face name and then the text each follow a \a byte, and the text saved is
    // the cleaned one.
    EXPECT_NE(l->ToText().find("\aArial\aHi {x}\xE9"), std::string::npos);
}

TEST_F(TextKindsTest, NoteWrapsKeepsItsShadowOffsetAndScalesItsFont) {
    auto n = box<ANotes>(20, 20, 150, 120);
    n->textColor = 0xFF0000;
    n->SetText("first\nsecond");
    n->Draw(nullptr);
    const RECT card{20, 20, 166, 136};
    const int32_t rowsAt1 = inkRows(card, 0xFF0000);
    EXPECT_GT(rowsAt1, 16); // two lines of a 16-pixel font
    // Shadow: right of the card, every other pixel darkened, 5 pixels out.
    EXPECT_EQ(host.pixel(168, 60) == 0 || host.pixel(169, 60) == 0, true);
    EXPECT_EQ(host.pixel(168, 60) == 0 && host.pixel(169, 60) == 0, false);
    EXPECT_EQ(host.pixel(172, 60), 0xFFFFFFu);

    host.fill(0xFFFFFF);
    // At scale 2 the note spans 40 to 340 across and 40 to 280 down, and the doubled font must
    // cover more than one and a half times the ink rows seen at scale 1.
    state.view = ViewTransform{2.0, 0, 0, 0, 0};
    n->Draw(nullptr);
    EXPECT_GT(inkRows(RECT{40, 40, 340, 280}, 0xFF0000), rowsAt1 * 3 / 2);
    // Still 5 pixels of shadow at scale 2.
    EXPECT_EQ(host.pixel(337, 100) == 0 || host.pixel(338, 100) == 0, true);
    EXPECT_EQ(host.pixel(342, 100), 0xFFFFFFu);
}

TEST_F(TextKindsTest, IconicNoteIsHitOnlyInItsSquareAndOpensToItsBox) {
    auto n = box<ANotes>(100, 100, 200, 150);
    // While open, the note is hit anywhere inside its 200 by 150 box.
    EXPECT_EQ(n->HitTest(250, 200), 1);
    // Iconic mode shrinks hits and drawing to a 40-pixel square at the box's top-left corner, and
    // the third handle's left edge moves to just past that square, 100 + 40 + 2.
    n->Command(MenuId::ViewIconic);
    EXPECT_EQ(n->iconic, 1);
    EXPECT_EQ(n->HitTest(120, 120), 1);
    EXPECT_EQ(n->HitTest(250, 200), 0);
    EXPECT_EQ(n->handles[2].left, 100 + 40 + 2);
    host.fill(0xFFFFFF);
    n->Draw(nullptr);
    const RECT ink = host.inkBounds(0xFFFFFF);
    EXPECT_GE(ink.left, 100);
    EXPECT_LE(ink.right, 140);
    EXPECT_LE(ink.bottom, 140);
    // Opening brings back the full width, which iconic mode left stored, so the whole box is hit
    // again.
    n->Command(MenuId::OpenIconic);
    EXPECT_EQ(n->iconic, 0);
    EXPECT_EQ(n->width, 200);
    EXPECT_EQ(n->HitTest(250, 200), 1);
}

TEST_F(TextKindsTest, IconRubberBandTwiceRestoresTheWindow) {
    auto l = box<ALabel>(100, 100, 200, 150);
    l->iconic = 1;
    l->DrawRubberBand(100, 100, 140, 140);
    EXPECT_NE(host.inkBounds(0xFFFFFF).left, 400);
    l->DrawRubberBand(100, 100, 140, 140);
    // The band is drawn inverted over the white window, so a second draw at the same rectangle
    // undoes the first; the mask ignores each pixel's top byte.
    for (uint32_t p : host.pixels())
        ASSERT_EQ(p & 0xFFFFFFu, 0xFFFFFFu);
}

TEST_F(TextKindsTest, ColourCommandsKeepOrSplitTheTwoBackgrounds) {
    auto l = box<ALabel>(10, 10, 50, 20);
    // Each colour command takes the next queued answer of the host's colour chooser;
    // BackgroundColor sets both backgrounds to it.
    host.colorAnswers.push_back(0x112233);
    l->Command(MenuId::BackgroundColor);
    EXPECT_EQ(l->backColor, 0x112233u);
    EXPECT_EQ(l->textBackColor, 0x112233u);
    host.colorAnswers.push_back(0x445566);
    // FontBackgroundColor changes only the text background, which splits the two colours.
    l->Command(MenuId::FontBackgroundColor);
    EXPECT_EQ(l->backColor, 0x112233u);
    EXPECT_EQ(l->textBackColor, 0x445566u);
    // A null answer is a cancelled chooser and leaves the colour as it was.
    host.colorAnswers.push_back(std::nullopt);
    l->Command(MenuId::FontBackgroundColor);
    EXPECT_EQ(l->textBackColor, 0x445566u);
}

TEST_F(TextKindsTest, FontCommandTakesFontAndColourOnOkOnly) {
    host.becomeApplicationHost();
    auto l = box<ALabel>(10, 10, 50, 20);
    TestHost::FontAnswer answer{};
    answer.font.height = 30;
    std::strcpy(answer.font.faceName, "Courier New");
    answer.color = 0x0000FF;
    // The first font dialog is cancelled, so the label keeps its 16-pixel font; the second returns
    // a 30-pixel Courier New and a text colour, and the label takes all three.
    host.fontAnswers.push_back(std::nullopt);
    l->Command(MenuId::FontDialog);
    EXPECT_EQ(l->font.height, 16);
    host.fontAnswers.push_back(answer);
    l->Command(MenuId::FontDialog);
    EXPECT_EQ(l->font.height, 30);
    EXPECT_STREQ(l->font.faceName, "Courier New");
    EXPECT_EQ(l->textColor, 0x0000FFu);
    // Both dialogs were shown; the first opened with the label's font height at the time, 16, and
    // with owned false.
    ASSERT_EQ(host.choosers.size(), 2u);
    EXPECT_FALSE(host.choosers[0].owned);
    EXPECT_EQ(host.choosers[0].font.height, 16);
}

TEST_F(TextKindsTest, LabelBurnedIntoOneBitIsBlackOnWhite) {
    auto l = box<ALabel>(2, 2, 100, 30);
    l->SetText("WWW");
    auto bitmap = Bitmap::create(120, 40, 1);
    // Start black so that the white cell shows.
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 120; ++x)
            bitmap->setBit(x, y, false);
    l->DrawOnBitmap(*bitmap);
    int32_t white = 0, blackInside = 0;
    // The scan stays a few pixels inside the 100 by 30 box at (2, 2), so the box's edges stay out
    // of the count and only its inside and the WWW text are counted.
    for (int32_t y = 6; y < 29; ++y)
        for (int32_t x = 6; x < 98; ++x)
            (bitmap->bit(x, y) ? white : blackInside)++;
    EXPECT_GT(white, blackInside);
    EXPECT_GT(blackInside, 10);
}

TEST_F(TextKindsTest, ContextMenusOfFullAndIconicViews) {
    auto n = box<ANotes>(100, 100, 80, 60);
    // The full note's menu has 8 items, and the properties entry at index 5 opens a 4-item submenu
    // whose entries are checked by id and text.
    n->ContextMenu(120, 120);
    ASSERT_EQ(host.menus.size(), 1u);
    const auto& items = host.menus[0].items;
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].text, "Delete Notes");
    EXPECT_EQ(items[5].text, "Notes Properties");
    ASSERT_EQ(items[5].submenu.size(), 4u);
    EXPECT_EQ(items[5].submenu[0].id, 101);
    EXPECT_EQ(items[5].submenu[1].text, "Color ...");
    EXPECT_EQ(items[5].submenu[2].id, 229);
    EXPECT_EQ(items[5].submenu[3].id, 520);
    EXPECT_EQ(items[7].id, 122);
    n->iconic = 1;
    n->ContextMenu(120, 120);
    ASSERT_EQ(host.menus[1].items.size(), 1u);
    EXPECT_EQ(host.menus[1].items[0].text, "Open Note");
    EXPECT_EQ(host.menus[1].items[0].id, 123);
}

TEST_F(TextKindsTest, RecordsRoundTripByteForByte) {
    // The notes record stores a line break as byte 0x01, which GetText shows as \n; the label line
    // carries iconic 1 and a face name with spaces, and both survive the round trip.
    const std::string lines[] = {
        "[LABEL] 1 10 20 30 40 8000FF FF00 0 16 0 0 0 400 1 0 0 0 3 2 1 18 \aTimes New Roman\aHello there",
        "[NOTES] 0 -5 7 300 200 FFFF FFFF FF -13 2 0 0 700 0 1 1 0 0 0 0 0 \aArial\aline one\x01line two",
    };
    {
        // The 7 skipped characters are the tag [LABEL] (and [NOTES] below), so each body starts
        // with the space after its tag.
        auto l = ALabel::fromBody(state, std::string_view(lines[0]).substr(7));
        EXPECT_EQ(l->iconic, 1);
        EXPECT_STREQ(l->font.faceName, "Times New Roman");
        EXPECT_EQ(l->ToText(), lines[0]);
    }
    {
        auto n = ANotes::fromBody(state, std::string_view(lines[1]).substr(7));
        EXPECT_EQ(n->GetText(), "line one\nline two");
        EXPECT_EQ(n->ToText(), lines[1]);
    }
}

TEST_F(TextKindsTest, LabelTextWithALineFeedStaysOneRecordLine) {
    auto l = box<ALabel>(1, 2, 3, 4);
    // A label record never holds a line break: the \n in the text is written as a space.
    l->SetText("two\nlines");
    const std::string line = l->ToText();
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("\atwo lines"), std::string::npos);
}

TEST_F(TextKindsTest, MenuTextsComeFromTheSettingsFile) {
    // The file sets one menu text and one dialog text; keys it leaves out fall back to their
    // defaults, and loading a missing path afterwards drops the loaded value again.
    const std::string path = ::testing::TempDir() + "skri_txt_kinds.ini";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("[Menus]\nBringToFront=Nach vorn\n[Dialogs]\nOK=Gut\n", f);
        std::fclose(f);
    }
    TextSettings::load(path);
    EXPECT_EQ(MenuTexts::text("BringToFront"), "Nach vorn");
    EXPECT_EQ(MenuTexts::text("SendToBack"), "Send To Back");
    EXPECT_EQ(MenuTexts::properties(Kind::Notes), "Notes Properties");
    EXPECT_EQ(TextSettings::dialog("OK"), "Gut");
    EXPECT_EQ(TextSettings::dialog("Cancel"), "Cancel");
    TextSettings::load("/nonexistent/skri_txt.ini");
    EXPECT_EQ(MenuTexts::text("BringToFront"), "Bring To Front");
    std::remove(path.c_str());
}

TEST_F(TextKindsTest, SettingsFileIsFoundThroughTheEnvironment) {
    const std::string path = ::testing::TempDir() + "skri_txt_env.ini";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Values keep at most 49 characters.
        std::fputs(("[Menus]\r\nNew=Neu ...\r\nOpenNote=" + std::string(60, 'n') + "\r\n").c_str(), f);
        std::fclose(f);
    }
    // Both variables are saved first and set back at the end, so tests that run later see the
    // environment as it was.
    const char* before = std::getenv("SKRIVO32_SETTINGS");
    const std::string saved = before ? before : "";
    const char* xdgBefore = std::getenv("XDG_CONFIG_HOME");
    const std::string xdgSaved = xdgBefore ? xdgBefore : "";
    ::setenv("SKRIVO32_SETTINGS", path.c_str(), 1);
    // defaultPath prefers SKRIVO32_SETTINGS; without it, XDG_CONFIG_HOME gives that directory plus
    // skrivo32/skri_txt.ini, and without either the path lies under /etc/skrivo32.
    EXPECT_EQ(TextSettings::defaultPath(), path);
    TextSettings::loadDefault();
    // The file ends its lines with \r\n, and the value read back carries no \r.
    EXPECT_EQ(MenuTexts::text("New"), "Neu ...");
    EXPECT_EQ(MenuTexts::text("OpenNote"), std::string(49, 'n'));
    EXPECT_EQ(MenuTexts::text("OpenLabel"), "Open Label");
    ::unsetenv("SKRIVO32_SETTINGS");
    ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(TextSettings::defaultPath(), "/xdg/skrivo32/skri_txt.ini");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TextSettings::defaultPath(), "/etc/skrivo32/skri_txt.ini");
    if (before)
        ::setenv("SKRIVO32_SETTINGS", saved.c_str(), 1);
    if (xdgBefore)
        ::setenv("XDG_CONFIG_HOME", xdgSaved.c_str(), 1);
    // Reloading the missing path resets menu texts to their defaults for the tests that run after
    // this one.
    TextSettings::load("/nonexistent/skri_txt.ini");
    std::remove(path.c_str());
}
