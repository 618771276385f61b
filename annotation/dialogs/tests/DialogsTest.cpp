// The line-style, fill-style and text dialogs driven through scripted answers of the headless host.
#include "dialogs/DialogTemplates.h"
#include "dialogs/LibraryDialogs.h"
#include "objects/ALabel.h"
#include "objects/ANotes.h"
#include "objects/ARectangle.h"
#include "objects/MenuTexts.h"
#include "objects/TextSettings.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

using namespace skrivo;
using namespace skrivo::DialogItem;
using skrivo::testing::TestDialog;
using skrivo::testing::TestHost;

namespace {

// The fixture points the view state at the headless host's window and the library dialogs. It also
// loads settings from a path that does not exist, so each test starts from the default captions
// ("OK", "Cancel", "Load From File ...") unless it loads a file of its own. Members are built in
// declaration order, so host exists before the constructor body asks for its window.
class DialogsTest : public ::testing::Test {
protected:
    DialogsTest() {
        state.window = host.hwnd();
        state.dialogs = &dialogs;
        TextSettings::load("/nonexistent/skri_txt.ini");
    }
    std::string tempPath(const char* name) const { return ::testing::TempDir() + name; }

    TestHost host{400, 300};
    LibraryDialogs dialogs;
    ViewState state;
};

} // namespace

// Each script is queued before the command and run by the host when the dialog opens. The script
// reads the controls and ends the dialog with a click. On OK, the list row and the edit's number
// are copied into penStyle and penWidth, and the host records SK_IDOK as the result.
TEST_F(DialogsTest, LineStyleShowsThePenAndAppliesOnOk) {
    ARectangle r(state);
    r.penStyle = 2;
    r.penWidth = 3;
    host.dialogScripts.push_back([](TestDialog& d) {
        EXPECT_EQ(d.name(), "LINESTYLE");
        EXPECT_EQ(d.text(0), "Line");
        EXPECT_EQ(d.text(LineWidthLabel), "Line Width");
        // The list rows are in pen-style order, so the row index is the stored style: penStyle 2
        // selects row 2, "Dot".
        EXPECT_EQ(d.listItems(PenStyleList),
                  (std::vector<std::string>{"Solid", "Dash", "Dot", "Dash-Dot", "Dash-Dot-Dot", "NULL"}));
        EXPECT_EQ(d.selection(PenStyleList), 2);
        EXPECT_EQ(d.text(PenWidthEdit), "3");
        d.select(PenStyleList, 4);
        d.type(PenWidthEdit, "7");
        d.click(Ok);
    });
    r.Command(MenuId::LineDialog);
    EXPECT_EQ(r.penStyle, 4);
    EXPECT_EQ(r.penWidth, 7);
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].result, SK_IDOK);
}

// Cancel applies nothing. The width stays the rectangle's starting 1, not the typed 12, and the
// unlisted style 9 stays 9.
TEST_F(DialogsTest, LineStyleCancelAndBadValues) {
    ARectangle r(state);
    r.penStyle = 9; // not a style the list has: shown as Solid
    host.dialogScripts.push_back([](TestDialog& d) {
        EXPECT_EQ(d.selection(PenStyleList), 0);
        d.type(PenWidthEdit, "12");
        d.click(Cancel);
    });
    r.Command(MenuId::LineDialog);
    EXPECT_EQ(r.penWidth, 1);
    EXPECT_EQ(r.penStyle, 9);
    host.dialogScripts.push_back([](TestDialog& d) {
        // With OK, text that is not a number is stored as width 0. The style takes the row the
        // list showed, row 0, so the unlisted 9 becomes 0.
        d.type(PenWidthEdit, "wide");
        d.click(Ok);
    });
    r.Command(MenuId::LineDialog);
    EXPECT_EQ(r.penWidth, 0);
    EXPECT_EQ(r.penStyle, 0);
}

// List rows and hatch numbers differ. Hatch 3 is shown at the row of "Backward Diagonal", and row
// 5, "Horizontal", stores hatch 0. Mode row 1, "Opaque", stores backMode 2.
TEST_F(DialogsTest, FillStyleMapsPatternsToHatches) {
    ARectangle r(state);
    r.hatch = 3;
    host.dialogScripts.push_back([](TestDialog& d) {
        EXPECT_EQ(d.name(), "FILLSTYLE");
        EXPECT_EQ(d.listItems(ModeList), (std::vector<std::string>{"Transparent", "Opaque"}));
        EXPECT_EQ(d.selection(ModeList), 0);
        EXPECT_EQ(d.listItems(PatternList)[size_t(d.selection(PatternList))], "Backward Diagonal");
        d.select(PatternList, 5); // Horizontal
        d.select(ModeList, 1);
        d.click(Ok);
    });
    r.Command(MenuId::FillDialog);
    EXPECT_EQ(r.hatch, 0);
    EXPECT_EQ(r.backMode, 2);
    // The second run reselects mode row 1 from backMode 2. Cancel then discards the pattern row
    // chosen meanwhile.
    host.dialogScripts.push_back([](TestDialog& d) {
        EXPECT_EQ(d.selection(ModeList), 1);
        d.select(PatternList, 0);
        d.click(Cancel);
    });
    r.Command(MenuId::FillDialog);
    EXPECT_EQ(r.hatch, 0);
}

// Only the keys present in the [Dialogs] section replace captions: LineDiag sets item 0, the
// title, and Cancel sets the button. OK keeps its default. The settings are loaded through a
// static call, so the test reloads the missing path to give later tests the defaults again.
TEST_F(DialogsTest, CaptionsComeFromTheSettings) {
    const std::string path = tempPath("skri_txt_dialogs.ini");
    {
        std::ofstream f(path);
        f << "[Dialogs]\nLineDiag=Linie\nCancel=Abbrechen\n";
    }
    TextSettings::load(path);
    ARectangle r(state);
    host.dialogScripts.push_back([](TestDialog& d) {
        EXPECT_EQ(d.text(0), "Linie");
        EXPECT_EQ(d.text(Cancel), "Abbrechen");
        EXPECT_EQ(d.text(Ok), "OK");
    });
    r.Command(MenuId::LineDialog);
    TextSettings::load("/nonexistent/skri_txt.ini");
    std::remove(path.c_str());
}

// The edit starts with the note's text and a 16-high font. Cancel leaves "Memo". OK copies the
// edit, line break included.
TEST_F(DialogsTest, TextDialogOkReplacesCancelKeeps) {
    ANotes n(state);
    host.dialogScripts.push_back([](TestDialog& d) {
        EXPECT_EQ(d.name(), "DIALOGTEXT");
        EXPECT_EQ(d.text(TextEdit), "Memo");
        ASSERT_TRUE(d.font(TextEdit).has_value());
        EXPECT_EQ(d.font(TextEdit)->height, 16);
        EXPECT_EQ(d.text(LoadButton), "Load From File ...");
        d.type(TextEdit, "changed\nnote");
        d.click(Cancel);
    });
    n.Command(MenuId::TextDialog);
    EXPECT_EQ(n.GetText(), "Memo");
    host.dialogScripts.push_back([](TestDialog& d) {
        d.type(TextEdit, "changed\nnote");
        d.click(Ok);
    });
    n.Command(MenuId::TextDialog);
    EXPECT_EQ(n.GetText(), "changed\nnote");
}

// Save writes the edit's text to the chosen file byte for byte. Load replaces only the edit's
// contents and keeps its CR LF bytes, so after Cancel the label still reads "Label". The save
// chooser starts at "*.txt" with default extension "txt" and three filters, the second being
// "*.asc".
TEST_F(DialogsTest, TextDialogSavesAndLoadsFiles) {
    ALabel l(state);
    const std::string saved = tempPath("text_dialog_saved.txt");
    const std::string loaded = tempPath("text_dialog_loaded.txt");
    {
        std::ofstream f(loaded, std::ios::binary);
        f << "from\r\nfile";
    }
    // The host takes answers in order: the save answer serves SaveButton and the open answer
    // serves LoadButton.
    host.saveFileAnswers.push_back(saved);
    host.openFileAnswers.push_back(loaded);
    host.dialogScripts.push_back([](TestDialog& d) {
        d.type(TextEdit, "to file");
        d.click(SaveButton);
        d.click(LoadButton);
        EXPECT_EQ(d.text(TextEdit), "from\r\nfile");
        d.click(Cancel);
    });
    l.Command(MenuId::TextDialog);
    EXPECT_EQ(l.GetText(), "Label"); // loading changes only the edit
    std::ifstream in(saved, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "to file");
    ASSERT_EQ(host.choosers.size(), 2u);
    EXPECT_EQ(host.choosers[0].kind, skrivo::testing::ChooserCall::Kind::SaveFile);
    EXPECT_EQ(host.choosers[0].initialFile, "*.txt");
    EXPECT_EQ(host.choosers[0].defaultExt, "txt");
    ASSERT_EQ(host.choosers[0].filters.size(), 3u);
    EXPECT_EQ(host.choosers[0].filters[1].second, "*.asc");
    std::remove(saved.c_str());
    std::remove(loaded.c_str());
}

// Each failed write or read shows its own warning box and leaves the edit as it was. Only the read
// message ends with '!'.
TEST_F(DialogsTest, TextDialogFileErrorsAreShown) {
    ALabel l(state);
    host.saveFileAnswers.push_back(std::string("/nonexistent-dir/x.txt"));
    host.openFileAnswers.push_back(std::string("/nonexistent-dir/y.txt"));
    host.dialogScripts.push_back([](TestDialog& d) {
        d.click(SaveButton);
        d.click(LoadButton);
        EXPECT_EQ(d.text(TextEdit), "Label");
        d.click(Ok);
    });
    l.Command(MenuId::TextDialog);
    ASSERT_EQ(host.messageBoxes.size(), 2u);
    EXPECT_EQ(host.messageBoxes[0].text, "Could not write file /nonexistent-dir/x.txt");
    EXPECT_EQ(host.messageBoxes[0].title, "Error");
    // Only the icon bits of the style are compared, so other flags may vary.
    EXPECT_EQ(host.messageBoxes[0].style & SK_MB_ICONS, uint32_t(SK_MB_ICONWARNING));
    EXPECT_EQ(host.messageBoxes[1].text, "Could not read file /nonexistent-dir/y.txt!");
}

// A font chosen in the dialog goes to the edit and to the label at once. Cancel therefore does not
// undo it: the label keeps height 40.
TEST_F(DialogsTest, TextDialogFontButtonChangesTheObjectAndTheEdit) {
    host.becomeApplicationHost();
    ALabel l(state);
    TestHost::FontAnswer answer{};
    answer.font.height = 40;
    std::snprintf(answer.font.faceName, sizeof answer.font.faceName, "Courier New");
    host.fontAnswers.push_back(answer);
    host.dialogScripts.push_back([](TestDialog& d) {
        d.click(FontButton);
        ASSERT_TRUE(d.font(TextEdit).has_value());
        EXPECT_EQ(d.font(TextEdit)->height, 40);
        d.click(Cancel);
    });
    l.Command(MenuId::TextDialog);
    EXPECT_EQ(l.font.height, 40);
}
