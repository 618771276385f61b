// The stamp library file, date and time fields, the three stamp dialogs and the stamp kind.
#include "dialogs/DialogTemplates.h"
#include "dialogs/LibraryDialogs.h"
#include "dialogs/StampDialogs.h"
#include "objects/AStamp.h"
#include "objects/DateFields.h"
#include "objects/MenuTexts.h"
#include "objects/StampLibrary.h"
#include "objects/TextSettings.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace skrivo;
using namespace skrivo::DialogItem;
using skrivo::testing::TestDialog;
using skrivo::testing::TestHost;
namespace fs = std::filesystem;

namespace {

// Fills std::tm with its offsets: years count from 1900 and months from 0. For example, at(2024,
// 3, 14, 9, 5) gives tm_year 124 and tm_mon 2. Seconds and the other fields stay zero.
std::tm at(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

// Reads the whole file in binary, so \r and \a bytes compare exactly. A file that cannot be opened
// reads as an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fields are separated by BEL. Type 1 is a text stamp, followed by name, text with date fields,
// face name, then a hexadecimal colour ("FF" reads as 0xFF) and the font numbers, with weight
// sixth and italic seventh.
const std::string receivedLine = "1 RECEIVED\aReceived %D\aArial\a0 -13 0 0 0 400 0 0 0 0 3 2 1 18\n";
const std::string timeLine = "1 TIMED\aAt %T\aTimes New Roman\aFF 20 0 0 0 700 1 0 0 0 0 0 0 0\n";
// Type 0 is an image stamp, holding only a name and a path. The path does not exist, so its
// picture never loads.
const std::string logoLine = "0 LOGO\a/no/such/logo.png\n";

// Each process gets its own temporary folder, so test processes do not share one library file. The
// clock is fixed at 2024-03-14 09:05, so %D and %T give known text. The clock is static state, so
// the destructor restores it with nullptr and removes the folder.
class StampTest : public ::testing::Test {
protected:
    StampTest() {
        state.window = host.hwnd();
        state.dialogs = &dialogs;
        TextSettings::load("/nonexistent/skri_txt.ini");
        dir = fs::path(::testing::TempDir()) / ("stamps_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        state.stampLibraryPath = (dir / "stamps.lib").string();
        DateFields::setClock([] { return at(2024, 3, 14, 9, 5); });
        ImageReaders::setSearchFolder(SKRIVO_READER_DIR);
    }
    ~StampTest() override {
        DateFields::setClock(nullptr);
        fs::remove_all(dir);
    }
    void writeLibrary(const std::string& text) {
        std::ofstream f(state.stampLibraryPath, std::ios::binary);
        f << text;
    }
    std::string library() const { return readAll(state.stampLibraryPath); }

    TestHost host{400, 300};
    LibraryDialogs dialogs;
    ViewState state;
    fs::path dir;
};

} // namespace

// %D gives month/day/year and %T gives 24-hour hours:minutes, both zero-padded, and every
// occurrence is replaced. Other % sequences and a trailing % are kept as they are. This test has
// no fixture, so it sets and resets the clock itself.
TEST(DateFieldsTest, FillsDateMonthFirstAndTime) {
    DateFields::setClock([] { return at(2024, 3, 14, 9, 5); });
    EXPECT_EQ(DateFields::fill("Received %D"), "Received 03/14/2024");
    EXPECT_EQ(DateFields::fill("Received %T"), "Received 09:05");
    EXPECT_EQ(DateFields::fill("%D%D"), "03/14/202403/14/2024");
    EXPECT_EQ(DateFields::fill("100% %x %"), "100% %x %");
    DateFields::setClock(nullptr);
}

// Parsing and then writing reproduces the input byte for byte. That shows each field, including
// the hex colour and the font numbers, is read and written back without change.
TEST(StampLibraryTest, RoundTripsEveryField) {
    const std::string text = "3\n" + receivedLine + timeLine + logoLine;
    const StampLibrary lib = StampLibrary::parse(text);
    ASSERT_EQ(lib.entries.size(), 3u);
    EXPECT_EQ(lib.entries[1].name, "TIMED");
    EXPECT_EQ(lib.entries[1].color, 0xFFu);
    EXPECT_EQ(lib.entries[1].font.weight, 700);
    EXPECT_EQ(lib.entries[1].font.italic, 1);
    EXPECT_STREQ(lib.entries[1].font.faceName, "Times New Roman");
    EXPECT_EQ(lib.entries[2].type, StampEntry::imageStamp);
    EXPECT_EQ(lib.entries[2].text, "/no/such/logo.png");
    EXPECT_EQ(lib.text(), text);
}

// The count is only an upper bound. A line of 5000 characters and a line without separators are
// each skipped while reading goes on, but a type that is not a number stops reading. More than
// maxEntries lines are cut off, and an empty text or a negative count gives no entries.
TEST(StampLibraryTest, ShortCountsBadLinesAndLimits) {
    // The count promises 5; 3 are there.
    EXPECT_EQ(StampLibrary::parse("5\n" + receivedLine + timeLine + logoLine).entries.size(), 3u);
    // An over-long line and one without separators are skipped; the rest loads.
    const std::string longLine =
        "1 LONG\a" + std::string(5000, 'x') + "\aArial\a0 16 0 0 0 0 0 0 0 0 0 0 0 0\n";
    const StampLibrary lib =
        StampLibrary::parse("4\n" + longLine + "1 BROKEN no separators\n" + receivedLine + logoLine);
    ASSERT_EQ(lib.entries.size(), 2u);
    EXPECT_EQ(lib.entries[0].name, "RECEIVED");
    EXPECT_EQ(lib.entries[1].name, "LOGO");
    // A type that cannot be read ends reading.
    EXPECT_EQ(StampLibrary::parse("3\n" + receivedLine + "garbage\n" + logoLine).entries.size(), 1u);
    // At most 100 entries.
    std::string many = "150\n";
    for (int i = 0; i < 150; ++i)
        many += "0 S" + std::to_string(i) + "\a/p.bmp\n";
    EXPECT_EQ(StampLibrary::parse(many).entries.size(), StampLibrary::maxEntries);
    EXPECT_TRUE(StampLibrary::parse("").entries.empty());
    EXPECT_TRUE(StampLibrary::parse("-3\n" + logoLine).entries.empty());
}

// Deleted entries are left out and the count line gives only the entries written. A newline inside
// a text is written as a space, so each entry stays on one line.
TEST(StampLibraryTest, WritingDropsDeletedEntriesAndNeverSplitsALine) {
    StampLibrary lib = StampLibrary::parse("3\n" + receivedLine + timeLine + logoLine);
    lib.entries[1].type = StampEntry::deleted;
    lib.entries[2].text = "/a\nb.bmp";
    EXPECT_EQ(lib.text(), "2\n" + receivedLine + "0 LOGO\a/a b.bmp\n");
}

// Saving replaces the file and leaves no temporary file beside it. Saving an empty library deletes
// the file and still reports success.
TEST_F(StampTest, SaveReplacesTheFileAndAnEmptyLibraryDeletesIt) {
    StampLibrary lib = StampLibrary::parse("1\n" + logoLine);
    ASSERT_TRUE(lib.save(state.stampLibraryPath));
    EXPECT_EQ(library(), "1\n" + logoLine);
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename(), "stamps.lib"); // no temporary left
    ASSERT_TRUE(StampLibrary{}.save(state.stampLibraryPath));
    EXPECT_FALSE(fs::exists(state.stampLibraryPath));
}

// A library reached through a symbolic link: the file it names is replaced, with its permissions, and the
// link stays a link; an empty library deletes that file, not the link.
TEST_F(StampTest, SavingThroughASymbolicLinkReplacesTheLinkedFile) {
    fs::create_directories(dir / "shared");
    const fs::path target = dir / "shared" / "stamps.lib";
    std::ofstream(target) << "1\n" + logoLine;
    // These uncommon permissions let the test check that the replaced file keeps them.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::remove(state.stampLibraryPath);
    fs::create_symlink(target, state.stampLibraryPath);

    StampLibrary lib = StampLibrary::load(state.stampLibraryPath);
    ASSERT_EQ(lib.entries.size(), 1u);
    lib.entries.push_back(StampLibrary::parse("1\n" + receivedLine).entries.front());
    ASSERT_TRUE(lib.save(state.stampLibraryPath));
    EXPECT_TRUE(fs::is_symlink(state.stampLibraryPath));
    EXPECT_EQ(readAll(target.string()), "2\n" + logoLine + receivedLine);
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ASSERT_TRUE(StampLibrary{}.save(state.stampLibraryPath));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(state.stampLibraryPath));
}

// The chooser ignores closing the window. OK with no row selected does not end it. The preview
// shows the raw text with %D unexpanded. Only the chosen copy gets the date, and the library file
// is written back with the same content.
TEST_F(StampTest, ChoosingAStampFillsTheDateAndWritesTheLibrary) {
    writeLibrary("2\n" + receivedLine + timeLine);
    host.dialogScripts.push_back([](TestDialog& d) {
        EXPECT_EQ(d.name(), "STAMP");
        EXPECT_EQ(d.text(0), "Rubber Stamp Properties");
        EXPECT_EQ(d.listItems(StampList), (std::vector<std::string>{"RECEIVED", "TIMED"}));
        d.close(); // ignored
        EXPECT_FALSE(d.ended());
        d.click(Ok); // nothing selected: nothing happens
        EXPECT_FALSE(d.ended());
        d.select(StampList, 0);
        EXPECT_EQ(d.text(StampPreview), "Received %D");
        d.click(Ok);
    });
    StampEntry target;
    ASSERT_TRUE(StampDialogs::choose(host.hwnd(), state.stampLibraryPath, target));
    EXPECT_EQ(target.name, "RECEIVED");
    EXPECT_EQ(target.text, "Received 03/14/2024");
    EXPECT_EQ(library(), "2\n" + receivedLine + timeLine);
}

// Clicking CreateTextButton opens the text-stamp dialog, which the next queued script answers.
// Control then returns to the first script, which sees the new name. The name is stored in upper
// case, each Date click appends "%D" at the end of the text, and the new stamp gets the default
// text-stamp font. A double-click on a row chooses it as OK does.
TEST_F(StampTest, CreatingATextStampUpperCasesItsNameAndAppendsFields) {
    host.dialogScripts.push_back([](TestDialog& d) {
        d.click(CreateTextButton);
        EXPECT_EQ(d.listItems(StampList), (std::vector<std::string>{"APPROVED"}));
        d.doubleClick(StampList, 0);
    });
    host.dialogScripts.push_back([](TestDialog& d) {
        EXPECT_EQ(d.name(), "TEXTSTAMP");
        EXPECT_EQ(d.text(StampFontButton), "Font ...");
        d.type(StampNameEdit, "approved");
        d.type(StampTextEdit, "OK on ");
        d.click(DateButton);
        d.click(DateButton);
        EXPECT_EQ(d.text(StampTextEdit), "OK on %D%D");
        d.click(Ok);
    });
    StampEntry target;
    ASSERT_TRUE(StampDialogs::choose(host.hwnd(), state.stampLibraryPath, target));
    EXPECT_EQ(target.text, "OK on 03/14/202403/14/2024");
    const StampLibrary lib = StampLibrary::load(state.stampLibraryPath);
    ASSERT_EQ(lib.entries.size(), 1u);
    EXPECT_EQ(lib.entries[0].name, "APPROVED");
    EXPECT_EQ(lib.entries[0].text, "OK on %D%D");
    EXPECT_STREQ(lib.entries[0].font.faceName, "Times New Roman");
    EXPECT_EQ(lib.entries[0].font.height, -13);
    EXPECT_EQ(lib.entries[0].font.pitchAndFamily, 18);
}

// The scripts answer the dialogs in the order they open. A text stamp with no text, a cancelled
// image stamp and an image stamp with no name each store nothing, so the list is still empty. The
// last one browses for its path from inside the dialog, starting at "*.bmp" with "tiff" as filter
// index 5, and is stored under the upper-cased name.
TEST_F(StampTest, EntryDialogsWithEmptyFieldsOrCancelStoreNothing) {
    host.dialogScripts.push_back([](TestDialog& d) {
        d.click(CreateTextButton);
        d.click(CreateImageButton);
        d.click(CreateImageButton);
        EXPECT_TRUE(d.listItems(StampList).empty());
        d.click(CreateImageButton);
        d.select(StampList, 0);
        d.click(Ok);
    });
    host.dialogScripts.push_back([](TestDialog& d) {
        d.type(StampNameEdit, "named");
        d.click(Ok); // no text
    });
    host.dialogScripts.push_back([](TestDialog& d) {
        d.type(StampNameEdit, "logo");
        d.type(ImagePathEdit, "/x.bmp");
        d.click(Cancel);
    });
    host.dialogScripts.push_back([](TestDialog& d) {
        d.type(ImagePathEdit, "/x.bmp");
        d.click(Ok); // no name
    });
    host.openFileAnswers.push_back(std::string("/pictures/logo.png"));
    host.dialogScripts.push_back([](TestDialog& d) {
        EXPECT_EQ(d.name(), "IMAGESTAMP");
        d.type(StampNameEdit, "logo");
        d.click(BrowseButton);
        EXPECT_EQ(d.text(ImagePathEdit), "/pictures/logo.png");
        d.click(Ok);
    });
    StampEntry target;
    ASSERT_TRUE(StampDialogs::choose(host.hwnd(), state.stampLibraryPath, target));
    EXPECT_EQ(target.type, StampEntry::imageStamp);
    EXPECT_EQ(library(), "1\n0 LOGO\a/pictures/logo.png\n");
    const auto& browse = host.choosers.back();
    EXPECT_TRUE(browse.byDialog);
    EXPECT_EQ(browse.filters[5].first, "tiff");
    EXPECT_EQ(browse.initialFile, "*.bmp");
}

// The list is sorted by name, so row 1 is RECEIVED. The message box answers are used in order: No
// keeps the entry and Yes deletes it. Editing renames TIMED to WHEN and keeps its text and font.
// The file keeps the library's own order (WHEN before LOGO), not the list's.
TEST_F(StampTest, DeletingAndEditingEntries) {
    writeLibrary("3\n" + receivedLine + timeLine + logoLine);
    host.messageBoxAnswers = {SK_IDNO, SK_IDYES};
    host.dialogScripts.push_back([](TestDialog& d) {
        d.select(StampList, 1); // RECEIVED (sorted: LOGO, RECEIVED, TIMED)
        d.click(DeleteButton);  // No
        EXPECT_EQ(d.listItems(StampList).size(), 3u);
        d.click(DeleteButton); // Yes
        EXPECT_EQ(d.listItems(StampList), (std::vector<std::string>{"LOGO", "TIMED"}));
        d.select(StampList, 1);
        d.click(EditButton);
        EXPECT_EQ(d.listItems(StampList), (std::vector<std::string>{"LOGO", "WHEN"}));
        d.select(StampList, 0);
        d.click(Ok);
    });
    host.dialogScripts.push_back([](TestDialog& d) {
        EXPECT_EQ(d.text(StampNameEdit), "TIMED");
        EXPECT_EQ(d.text(StampTextEdit), "At %T");
        d.type(StampNameEdit, "when");
        d.click(Ok);
    });
    StampEntry target;
    ASSERT_TRUE(StampDialogs::choose(host.hwnd(), state.stampLibraryPath, target));
    ASSERT_GE(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0].text, "Stamp 'RECEIVED' is about to be deleted.  Are you sure?");
    EXPECT_EQ(host.messageBoxes[0].title, "Rubber Stamp");
    EXPECT_TRUE(host.messageBoxes[0].byDialog);
    EXPECT_EQ(library(), "2\n1 WHEN\aAt %T\aTimes New Roman\aFF 20 0 0 0 700 1 0 0 0 0 0 0 0\n" + logoLine);
}

// With 100 entries a new stamp is refused. The library stays at 100 entries and the last message
// box reports that it is full.
TEST_F(StampTest, AFullLibraryTakesNoNewStamp) {
    std::string text = "100\n";
    for (int i = 0; i < 100; ++i)
        text += "0 S" + std::to_string(i) + "\a/p.bmp\n";
    writeLibrary(text);
    host.dialogScripts.push_back([](TestDialog& d) {
        d.click(CreateImageButton);
        EXPECT_EQ(d.listItems(StampList).size(), 100u);
        d.select(StampList, 0);
        d.click(Ok);
    });
    host.dialogScripts.push_back([](TestDialog& d) {
        d.type(StampNameEdit, "one more");
        d.type(ImagePathEdit, "/q.bmp");
        d.click(Ok);
    });
    StampEntry target;
    StampDialogs::choose(host.hwnd(), state.stampLibraryPath, target);
    EXPECT_EQ(StampLibrary::load(state.stampLibraryPath).entries.size(), 100u);
    ASSERT_FALSE(host.messageBoxes.empty());
    EXPECT_EQ(host.messageBoxes.back().text, "The stamp library is full.");
}

// The body is " x y \aNAME\aTEXT". With no text, the text is filled from the library entry with
// today's date. A stored text is kept as placed, even after the clock moves on. A name not in the
// library keeps its stored text in the default Arial font with colour 0. Only when there is
// neither does the text become "DEFAULT"; an empty name becomes "DEFAULT" too. The size is
// measured from the text, so it is nonzero.
TEST_F(StampTest, StampsFromTextTakeTheLibraryOrTheDefault) {
    writeLibrary("2\n" + receivedLine + timeLine);
    auto fresh = AStamp::fromBody(state, " 10 20 \aRECEIVED\a");
    EXPECT_EQ(fresh->entry.text, "Received 03/14/2024");
    EXPECT_EQ(fresh->ToText(), "[STAMP] 10 20 \aRECEIVED\aReceived 03/14/2024");
    DateFields::setClock([] { return at(2025, 1, 2, 3, 4); });
    auto kept = AStamp::fromBody(state, " 10 20 \aRECEIVED\aReceived 03/14/2024");
    EXPECT_EQ(kept->entry.text, "Received 03/14/2024"); // the day it was placed
    // A stamp the library does not hold keeps the text it was placed with, in the default font and colour.
    auto placedElsewhere = AStamp::fromBody(state, " 1 2 \aAPPROVED\aAPPROVED 12/01/2026");
    EXPECT_EQ(placedElsewhere->entry.text, "APPROVED 12/01/2026");
    EXPECT_EQ(placedElsewhere->entry.name, "APPROVED");
    EXPECT_EQ(placedElsewhere->entry.type, StampEntry::textStamp);
    EXPECT_EQ(placedElsewhere->entry.color, 0u);
    EXPECT_STREQ(placedElsewhere->entry.font.faceName, "Arial");
    EXPECT_EQ(placedElsewhere->ToText(), "[STAMP] 1 2 \aAPPROVED\aAPPROVED 12/01/2026");
    // Only with neither a library entry nor a stored text is it the default stamp.
    auto unknown = AStamp::fromBody(state, " 1 2 \aGONE\a");
    EXPECT_EQ(unknown->entry.text, "DEFAULT");
    EXPECT_EQ(unknown->entry.name, "GONE");
    EXPECT_STREQ(unknown->entry.font.faceName, "Arial");
    EXPECT_EQ(unknown->entry.font.height, 16);
    auto nameless = AStamp::fromBody(state, " 1 2 \a\a");
    EXPECT_EQ(nameless->entry.name, "DEFAULT");
    EXPECT_GT(unknown->width, 20);
    EXPECT_GT(unknown->height, 10);
}

TEST_F(StampTest, TextStampDrawsItsTextScaledAndIsHitInItsGrownBox) {
    writeLibrary("1\n" + timeLine);
    auto s = AStamp::fromBody(state, " 20 20 \aTIMED\a");
    // A null context draws on the host window. inkBounds gives the box of pixels that differ from
    // white.
    s->Draw(nullptr);
    const RECT at1 = host.inkBounds(0xFFFFFF);
    ASSERT_LT(at1.left, at1.right);
    // The check passes on either sign of drawing: a stamp-coloured centre pixel or ink taller than
    // 5 pixels.
    EXPECT_EQ(host.pixel((at1.left + at1.right) / 2, (at1.top + at1.bottom) / 2) == 0x0000FFu ||
                  at1.bottom - at1.top > 5,
              true);
    host.fill(0xFFFFFF);
    // A scale of 2 moves the stamp's corner from (20, 20) to (40, 40) and makes the text more than
    // 1.5 times as tall.
    state.view = ViewTransform{2.0, 0, 0, 0, 0};
    s->Draw(nullptr);
    const RECT at2 = host.inkBounds(0xFFFFFF);
    EXPECT_GT(at2.bottom - at2.top, (at1.bottom - at1.top) * 3 / 2);
    // Tolerance trunc(2 * 1 * 0.5 + 3) = 4 pixels around the box at (40, 40).
    EXPECT_EQ(s->HitTest(36, 36), 1);
    EXPECT_EQ(s->HitTest(35, 40), 0);
}

// Placing a stamp opens the chooser, and the stamp takes its position from the EndCreate point,
// not the drag start. The context menu ends with Change Stamp, which reopens the chooser. Row 1,
// TIMED, fills in the fixed time.
TEST_F(StampTest, PlacingAndChangingAStampGoesThroughTheStampDialog) {
    writeLibrary("2\n" + receivedLine + timeLine);
    host.dialogScripts.push_back([](TestDialog& d) {
        d.select(StampList, 0);
        d.click(Ok);
    });
    AStamp s(state);
    s.BeginCreate(100, 80);
    s.DragCreate(150, 120);
    s.EndCreate(60, 50);
    EXPECT_EQ(s.left, 60);
    EXPECT_EQ(s.top, 50);
    EXPECT_EQ(s.entry.text, "Received 03/14/2024");
    host.dialogScripts.push_back([](TestDialog& d) {
        d.select(StampList, 1);
        d.click(Ok);
    });
    s.ContextMenu(70, 60);
    EXPECT_EQ(host.menus.back().items.back().id, MenuId::ChangeStamp);
    EXPECT_EQ(host.menus.back().items.back().text, "Change Stamp ...");
    s.Command(MenuId::ChangeStamp);
    EXPECT_EQ(s.entry.text, "At 09:05");
    EXPECT_EQ(s.ToText(), "[STAMP] 60 50 \aTIMED\aAt 09:05");
}

// When an image stamp's picture cannot be loaded, it becomes a text stamp that shows its path. The
// measured width therefore grows with the path's length.
TEST_F(StampTest, ImageStampWithoutItsPictureShowsItsPath) {
    writeLibrary("1\n" + logoLine);
    auto s = AStamp::fromBody(state, " 5 5 \aLOGO\a");
    EXPECT_EQ(s->entry.type, StampEntry::textStamp);
    EXPECT_EQ(s->entry.text, "/no/such/logo.png");
    EXPECT_GT(s->width, 50);
}
