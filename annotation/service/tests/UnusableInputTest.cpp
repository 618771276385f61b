// Input the library cannot use as it stands, through the exports: a stamp library or settings file that is a
// folder, a stamp placed where the library lacks it, pages of too many objects, label texts of the whole
// code page, and containers that are no regular file. Nothing of a page may get lost on the way.
#include "dialogs/DialogTemplates.h"
#include "objects/AImage.h"
#include "objects/AStamp.h"
#include "objects/ATextBox.h"
#include "objects/TextSettings.h"
#include "service/SetTable.h"
#include "skrivo32/skrivo32.h"
#include "testing/TempFolder.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace skrivo;
using skrivo::testing::TempFolder;
using skrivo::testing::TestDialog;
using skrivo::testing::TestHost;
namespace fs = std::filesystem;

namespace {

constexpr int32_t key = 2929;

int callbacks = 0;

std::string problem() {
    char reason[1024];
    return skLastProblem(reason, int32_t(sizeof reason)) > 0 ? std::string(reason) : std::string();
}

// A container of one page in the buffer form (LF line ends).
std::string container(int32_t page, const std::string& pageText) {
    char header[64];
    const size_t total = 22 + 25 + pageText.size();
    std::snprintf(header, sizeof header, "%10zu %10d\n%2d %10d %10zu\n", total, 25, page, 47,
                  pageText.size());
    return header + pageText;
}

std::string record(const std::string& line) {
    return std::to_string(line.size() + 1) + " " + line + "\n";
}

const std::string rectangle = record("[RECTANGLE] 10 20 30 40 1 0 1 100 0 FFFFFF");
const std::string placedStamp = record("[STAMP] 50 60 \aAPPROVED\aAPPROVED 12/01/2026");
const std::string bareStamp = record("[STAMP] 70 80 \aAPPROVED\a");

class UnusableInputTest : public ::testing::Test {
protected:
    UnusableInputTest() {
        callbacks = 0;
        TextSettings::load("/nonexistent/skri_txt.ini");
        problem(); // nothing left over from elsewhere
    }
    ~UnusableInputTest() override {
        DestroyAnnotation(key);
        TextSettings::load("/nonexistent/skri_txt.ini");
    }
    void open(const std::string& stampLibrary) {
        InitAnnotation(
            key, host.hwnd(), 5, [](int32_t) { ++callbacks; }, stampLibrary.c_str());
    }
    AnnotationSet& set() { return *SetTable::instance().find(key); }
    std::string recordOf(int32_t index) { return set().objects()[size_t(index)].object->ToText(); }
    std::string saved(int32_t page) {
        std::vector<char> buffer(1 << 16, '\0');
        const int32_t n = StreamSaveAnnotationEx(key, page, buffer.data(), int32_t(buffer.size()));
        return n > 0 ? std::string(buffer.data(), size_t(n)) : std::string();
    }
    void mouse(int32_t message, int32_t x, int32_t y) {
        MouseMon(key, message, 0, int32_t(uint32_t(y) << 16 | uint32_t(x)));
    }
    void drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        mouse(SK_WM_LBUTTONDOWN, x0, y0);
        mouse(SK_WM_MOUSEMOVE, x1, y1);
        mouse(SK_WM_LBUTTONUP, x1, y1);
    }

    TempFolder dir{"unusable"};
    TestHost host{400, 300};
};

} // namespace

// A folder where the stamp library should be: reading it fails, and the library is taken as an empty one,
// whichever way a stamp is made.
TEST_F(UnusableInputTest, AFolderAsStampLibraryIsAnEmptyLibrary) {
    fs::create_directories(dir / "stamps.lib");
    open((dir / "stamps.lib").string());
    const std::string page = rectangle + placedStamp + rectangle;

    // From a buffer: all three objects, the placed stamp with its text.
    EXPECT_EQ(StreamLoadAnnotation(key, 1, container(1, page).c_str()), 3);
    EXPECT_NE(problem().find("stamps.lib"), std::string::npos);
    EXPECT_EQ(recordOf(1), "[STAMP] 50 60 \aAPPROVED\aAPPROVED 12/01/2026");
    EXPECT_EQ(saved(1), container(1, page));

    // From a file, the same.
    const std::string file = (dir / "page.ann").string();
    ASSERT_GT(SaveAnnotation(key, 1, file.c_str()), 0);
    EXPECT_EQ(LoadAnnotation(key, 1, file.c_str()), 3);
    EXPECT_EQ(saved(1), container(1, page));

    // By program: the default stamp.
    ClearAnnotation(key);
    EXPECT_EQ(CreateStamp(key, 5, 5, "APPROVED"), 0);
    EXPECT_EQ(recordOf(0), "[STAMP] 5 5 \aAPPROVED\aDEFAULT");

    // Interactively: the stamp dialog opens on an empty list; closed, the default stamp is placed, the host
    // is called back, and the next creation works as ever.
    ClearAnnotation(key);
    host.dialogScripts.push_back([](TestDialog& d) {
        EXPECT_TRUE(d.listItems(DialogItem::StampList).empty());
        d.close();
    });
    MenuMsg(key, 12);
    drag(100, 100, 120, 120);
    ASSERT_EQ(IsAnnotation(key), 1);
    EXPECT_EQ(recordOf(0), "[STAMP] 100 100 \aDEFAULT\aDEFAULT");
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(set().creatingKind, Kind::None);
    MenuMsg(key, 1);
    drag(10, 10, 50, 50);
    EXPECT_EQ(IsAnnotation(key), 2);
    EXPECT_EQ(callbacks, 2);
}

// The stamp is not in this machine's library: what was placed is stored again byte for byte; a stamp saved
// without a text still shows the default.
TEST_F(UnusableInputTest, AStampMissingFromTheLibraryKeepsItsText) {
    std::ofstream(dir / "stamps.lib") << "1\n0 LOGO\a/no/such/logo.png\n";
    open((dir / "stamps.lib").string());
    const std::string page = placedStamp + bareStamp;
    EXPECT_EQ(StreamLoadAnnotation(key, 3, container(3, page).c_str()), 2);
    EXPECT_EQ(saved(3), container(3, placedStamp + record("[STAMP] 70 80 \aAPPROVED\aDEFAULT")));
    const auto& stamp = dynamic_cast<const AStamp&>(*set().objects()[0].object);
    EXPECT_STREQ(stamp.entry.font.faceName, "Arial");
    EXPECT_EQ(stamp.entry.color, 0u);
    EXPECT_EQ(problem(), ""); // a library that lacks a stamp is no problem
}

// A settings file that cannot be read is a missing one: the built-in texts, and every menu still there.
TEST_F(UnusableInputTest, AFolderAsSettingsFileGivesTheDefaultTexts) {
    fs::create_directories(dir / "skri_txt.ini");
    TextSettings::load(dir / "skri_txt.ini");
    EXPECT_NE(problem().find("skri_txt.ini"), std::string::npos);
    EXPECT_EQ(TextSettings::menu("BringToFront"), "Bring To Front");
    open("");
    host.menuAnswers.push_back(0);
    mouse(SK_WM_RBUTTONDOWN, 200, 200);
    ASSERT_EQ(host.menus.size(), 1u);
    ASSERT_FALSE(host.menus.back().items.empty());
    EXPECT_EQ(host.menus.back().items.front().text, "New ...");
    EXPECT_EQ(host.menus.back().items.front().submenu.size(), 12u);
}

// "Load From File" on a folder says it cannot read it, and the dialog goes on working.
TEST_F(UnusableInputTest, TheTextDialogCannotLoadAFolderAndGoesOn) {
    fs::create_directories(dir / "texts");
    open("");
    ASSERT_EQ(CreateNotes(key, "kept", 10, 10, 100, 80, 0xFFFF, 0xFFFF, 0, "Arial", 12), 0);
    host.openFileAnswers.push_back((dir / "texts").string());
    host.dialogScripts.push_back([](TestDialog& d) {
        d.click(DialogItem::LoadButton);
        d.type(DialogItem::TextEdit, "typed after");
        d.click(DialogItem::Ok);
    });
    mouse(SK_WM_LBUTTONDOWN, 20, 20);
    mouse(SK_WM_LBUTTONUP, 20, 20);
    ASSERT_EQ(set().selectedKind, Kind::Notes);
    MenuMsg(key, 101);
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes.back().text, "Could not read file " + (dir / "texts").string() + "!");
    EXPECT_EQ(dynamic_cast<ATextBox&>(*set().objects()[0].object).GetText(), "typed after");
}

// More objects than a set holds: the page is refused whole, the set as it was, never cut at 300.
TEST_F(UnusableInputTest, APageOfTooManyObjectsIsRefusedWhole) {
    open("");
    std::string many, full;
    for (int i = 0; i < 301; ++i)
        many += record("[HILITE] " + std::to_string(i) + " 2 3 4 FF");
    for (int i = 0; i < 300; ++i)
        full += record("[HILITE] " + std::to_string(i) + " 2 3 4 FF");
    ASSERT_EQ(CreateRectangle(key, 1, 1, 5, 5, 1, 0, 1, 100, 0, 0xFFFFFF), 0);

    EXPECT_EQ(StreamLoadAnnotation(key, 1, container(1, many).c_str()), 0);
    EXPECT_EQ(IsAnnotation(key), 1);
    EXPECT_NE(problem().find("300"), std::string::npos);
    // 299 more fit beside the one; 300 do not.
    EXPECT_EQ(StreamLoadAnnotation(key, 1, container(1, full).c_str()), 0);
    EXPECT_EQ(IsAnnotation(key), 1);

    const std::string file = (dir / "many.ann").string();
    {
        std::string onDisk;
        for (char c : container(1, many)) {
            if (c == '\n')
                onDisk.push_back('\r');
            onDisk.push_back(c);
        }
        std::ofstream(file, std::ios::binary) << onDisk;
    }
    EXPECT_EQ(LoadAnnotation(key, 1, file.c_str()), 0);
    EXPECT_EQ(IsAnnotation(key), 1); // not even cleared
    EXPECT_NE(problem(), "");
    // Exactly 300 load.
    EXPECT_EQ(LoadAnnotation(key, 1, (dir / "none.ann").string().c_str()), 0);
    EXPECT_EQ(StreamLoadAnnotation(key, 1, container(1, full).c_str()), 300);
}

// Label texts keep every printable character of the code page they are stored in.
TEST_F(UnusableInputTest, LabelTextsKeepAccentsAndBraces) {
    open("");
    const std::string text = "S\xE3o Paulo {x|y}~ \xC7\xE9";
    ASSERT_EQ(CreateLabel(key, text.c_str(), 10, 10, 200, 30, 0xFF, 0xFF, 0, "Arial", 14), 0);
    DrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, nullptr); // drawing once used to clean the text
    const std::string page = saved(2);
    ClearAnnotation(key);
    ASSERT_EQ(StreamLoadAnnotation(key, 2, page.c_str()), 1);
    DrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(dynamic_cast<ATextBox&>(*set().objects()[0].object).GetText(), text);
    // Control characters still become blanks: they would break the record's line.
    ClearAnnotation(key);
    ASSERT_EQ(CreateLabel(key,
                          "a\tb\x7F"
                          "c",
                          10, 10, 200, 30, 0xFF, 0xFF, 0, "Arial", 14),
              0);
    DrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(dynamic_cast<ATextBox&>(*set().objects()[0].object).GetText(), "a b c");
}

// The container reader takes regular files only, and no more than it may hold: a FIFO does not block it, a
// link to an endless device does not fill memory, and neither is written over by a save.
TEST_F(UnusableInputTest, ContainersThatAreNoRegularFileAreRefused) {
    open("");
    ASSERT_EQ(CreateRectangle(key, 1, 1, 5, 5, 1, 0, 1, 100, 0, 0xFFFFFF), 0);
    const fs::path fifo = dir / "fifo.ann";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.ann");
    const fs::path huge = dir / "huge.ann";
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(257) * 1024 * 1024), 0); // sparse: no disk space taken
        ::close(fd);
    }
    for (const fs::path& path : {fifo, dir / "zero.ann", huge, fs::path(dir.path())}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(LoadAnnotation(key, 1, path.c_str()), 0);
        EXPECT_EQ(IsAnnotation(key), 1); // refused, not read as empty: the set is as it was
        EXPECT_NE(problem().find(path.string()), std::string::npos);
        EXPECT_EQ(SaveAnnotation(key, 1, path.c_str()), -1);
        EXPECT_EQ(RemoveAnnotation(key, 1, path.c_str()), 0);
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(dir / "zero.ann"));
    EXPECT_EQ(fs::file_size(huge), uintmax_t(257) * 1024 * 1024);
}

// A picture path with a blank is read back whole.
TEST_F(UnusableInputTest, AnImagePathWithABlankReadsBackWhole) {
    open("");
    const std::string path = (dir / "my scan.bmp").string();
    ASSERT_EQ(CreateImage(key, 10, 10, 20, 20, 0xFF, path.c_str()), 0);
    const std::string page = saved(1);
    ClearAnnotation(key);
    ASSERT_EQ(StreamLoadAnnotation(key, 1, page.c_str()), 1);
    EXPECT_EQ(dynamic_cast<AImage&>(*set().objects()[0].object).path, path);
    EXPECT_EQ(saved(1), page);
}
