// The exported interface end to end through the headless host: sets, creation, drawing, burning in and
// containers in files and buffers.
#include "objects/ARectangle.h"
#include "service/Container.h"
#include "service/ContainerFile.h"
#include "service/SetTable.h"
#include "skrivo32/skrivo32.h"
#include "testing/TempFolder.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace skrivo;
using skrivo::testing::TestHost;
namespace fs = std::filesystem;

namespace {

constexpr int32_t key = 4711;

class ExportsTest : public ::testing::Test {
protected:
    // Each test starts with a fresh set on the host's 400 x 300 window. The stamp library path
    // names no file; it is only stored, and the creation test reads it back.
    ExportsTest() { InitAnnotation(key, host.hwnd(), 0, nullptr, "/nowhere/stamps.stp"); }
    // Runs even after a failed assertion, so no set under this key outlives a test.
    ~ExportsTest() override { DestroyAnnotation(key); }

    // Dereferences without a check, so it is valid only while the set under key is open.
    AnnotationSet& set() { return *SetTable::instance().find(key); }
    ARectangle& box(int32_t index) {
        // The reference dynamic_cast throws std::bad_cast if the object at that index is not a
        // rectangle.
        return dynamic_cast<ARectangle&>(*set().objects()[size_t(index)].object);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    static std::string bytes(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The page numbers of a container text in directory order.
    static std::vector<int32_t> directory(const std::string& text) {
        std::vector<int32_t> out;
        for (const auto& e : Container::readDirectory(text))
            out.push_back(e.page);
        return out;
    }
    static std::vector<int32_t> fileDirectory(const std::string& p) {
        // A missing or unreadable file counts as an empty directory.
        return directory(ContainerFile::read(p).value_or(""));
    }
    // A set with n rectangles of distinct left edges, saved under page into the file.
    void savePage(int32_t page, const std::string& p, int32_t n = 1) {
        // The left edge page * 10 + i shows which page a loaded set came from; for example, page
        // 4's rectangle starts at 40.
        ClearAnnotation(key);
        for (int32_t i = 0; i < n; ++i)
            CreateRectangle(key, page * 10 + i, 0, 5, 5, 1, 0, 1, 100, 0, 0xFFFFFF);
        ASSERT_GT(SaveAnnotation(key, page, p.c_str()), 0);
    }

    TestHost host{400, 300};
    const skrivo::testing::TempFolder tmp{"exports"};
    const fs::path dir = tmp.path();
};

} // namespace

TEST_F(ExportsTest, UnknownKeysAreNoOps) {
    EXPECT_EQ(IsAnnotation(12345), 0);
    // Creation on an unknown key returns 0, the same value a first creation returns, so the result
    // alone cannot tell the two apart.
    EXPECT_EQ(CreateRectangle(12345, 1, 1, 1, 1, 1, 0, 1, 100, 0, 0), 0);
    // A save on an unknown key returns 0 and, as the last check shows, creates no file.
    EXPECT_EQ(SaveAnnotation(12345, 1, path("x.ann").c_str()), 0);
    DrawAnnotation(12345, 1.0, 0, 0, 0, 0, 0, nullptr);
    DeleteByIndex(12345, 0);
    EXPECT_FALSE(fs::exists(path("x.ann")));
}

TEST_F(ExportsTest, CreateConvertsByOriginAndOffsetWithoutScale) {
    // Sets scale 2, origin (200, 300) and offset (10, 20). Creation then stores x + origin -
    // offset, so 100 + 200 - 10 = 290 and 50 + 300 - 20 = 330. The width stays 30 because the
    // scale is not applied.
    DrawAnnotation(key, 2.0, 200, 300, 10, 20, 0, nullptr);
    EXPECT_EQ(CreateRectangle(key, 100, 50, 30, 40, 1, 0, 1, 100, 0, 0xFFFFFF), 0);
    EXPECT_EQ(box(0).left, 290);
    EXPECT_EQ(box(0).top, 330);
    EXPECT_EQ(box(0).width, 30);
    EXPECT_EQ(CreateEllipse(key, 0, 0, 1, 1, 1, 0, 1, 100, 0, 0), 1);
    EXPECT_EQ(set().objects()[1].kind, Kind::Ellipse);
    EXPECT_EQ(IsAnnotation(key), 2);
    EXPECT_EQ(set().stampLibraryPath(), "/nowhere/stamps.stp");
    // The whole window is invalidated without erase after each creation.
    ASSERT_FALSE(host.invalidations.empty());
    EXPECT_FALSE(host.invalidations.back().rect.has_value());
    EXPECT_FALSE(host.invalidations.back().erase);
}

TEST_F(ExportsTest, ItemIdsStayWithTheirObjects) {
    EXPECT_EQ(CreateRectangle(key, 0, 0, 1, 1, 1, 0, 1, 100, 0, 0), 0);
    EXPECT_EQ(CreateHilite(key, 0, 0, 1, 1, 0xFF), 1);
    EXPECT_EQ(CreateEllipse(key, 0, 0, 1, 1, 1, 0, 1, 100, 0, 0), 2);
    // No object has the value 77, so nothing is deleted and the count stays 3.
    DeleteByIndex(key, 77);
    EXPECT_EQ(IsAnnotation(key), 3);
    DeleteByIndex(key, 1);
    ASSERT_EQ(IsAnnotation(key), 2);
    // After the hilite goes, the ellipse moves to position 1 but keeps id 2. The next creation
    // returns 3, not the count 2.
    EXPECT_EQ(set().objects()[1].id, 2);
    EXPECT_EQ(set().objects()[1].kind, Kind::Ellipse);
    EXPECT_EQ(CreateRectangle(key, 0, 0, 1, 1, 1, 0, 1, 100, 0, 0), 3);
}

TEST_F(ExportsTest, TheThreeHundredAndFirstObjectIsRefused) {
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(CreateHilite(key, i, 0, 1, 1, 0xFF), i);
    // The 301st creation returns -1 and adds nothing.
    EXPECT_EQ(CreateRectangle(key, 0, 0, 1, 1, 1, 0, 1, 100, 0, 0), -1);
    EXPECT_EQ(IsAnnotation(key), 300);
}

namespace {
// Plain globals, because the callback receives only the integer given to InitAnnotation.
int32_t seenInCallback = -1;
int32_t callbackArgument = 0;
void countFromCallback(int32_t argument) {
    callbackArgument = argument;
    seenInCallback = IsAnnotation(key + 1);
}
} // namespace

TEST_F(ExportsTest, CreationCallbackSeesTheNewObject) {
    InitAnnotation(key + 1, host.hwnd(), 42, countFromCallback, "");
    AnnotationSet& other = *SetTable::instance().find(key + 1);
    // Drives interactive creation directly, as mouse messages would: begin, drag, end, then
    // finishCreating.
    ASSERT_TRUE(other.beginCreating(Kind::Rectangle));
    AObject& created = *other.creatingObject();
    created.BeginCreate(10, 10);
    created.DragCreate(50, 40);
    created.EndCreate(50, 40);
    other.finishCreating();
    // A count of 1 inside the callback shows the object is in the set before the callback runs; 42
    // is the argument given at InitAnnotation.
    EXPECT_EQ(seenInCallback, 1);
    EXPECT_EQ(callbackArgument, 42);
    EXPECT_EQ(other.creatingKind, Kind::None);
    DestroyAnnotation(key + 1);
    EXPECT_EQ(IsAnnotation(key + 1), 0);
}

TEST_F(ExportsTest, DrawClipsToTheWindowLessTheInset) {
    // The rectangle reaches past the 400 x 300 window. With inset 16 the drawing is clipped to 384
    // x 284, so x 383 and y 283 are filled while x 384 and y 284 stay white.
    CreateRectangle(key, 0, 0, 500, 400, 1, 0, 2, 100, 0xFF0000, 0xFFFFFF); // filled blue, beyond the window
    DrawAnnotation(key, 1.0, 0, 0, 0, 0, 16, nullptr);
    EXPECT_EQ(host.pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(host.pixel(383, 283), 0xFF0000u);
    EXPECT_EQ(host.pixel(384, 100), 0xFFFFFFu);
    EXPECT_EQ(host.pixel(100, 284), 0xFFFFFFu);
    // Every device context borrowed from the host while drawing was given back.
    EXPECT_EQ(host.outstandingDCs(), 0);
}

TEST_F(ExportsTest, NullWindowDrawsOnlyOnGivenContextsClippedToTheirSize) {
    // No window, no callback and a null stamp path.
    InitAnnotation(key + 2, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(CreateRectangle(key + 2, 0, 0, 300, 300, 1, 0, 2, 100, 0x00FF00, 0), 0);
    std::vector<uint32_t> pixels(200 * 100, 0xFFFFFF);
    // A 200 x 100 memory context with a stride of 800 bytes, 4 per pixel. Inset 10 clips at x 190,
    // so x 195 stays white.
    HDC dc = skCreateMemoryDC(pixels.data(), 200, 100, 800);
    DrawAnnotation(key + 2, 1.0, 0, 0, 0, 0, 10, dc);
    EXPECT_EQ(pixels[50 * 200 + 50] & 0xFFFFFF, pixelOf(0x00FF00));
    EXPECT_EQ(pixels[50 * 200 + 195] & 0xFFFFFF, 0xFFFFFFu); // beyond 200 - 10
    DrawAnnotation(key + 2, 1.0, 0, 0, 0, 0, 0, nullptr);    // no window, no context: nothing at all
    skDeleteDC(dc);
    DestroyAnnotation(key + 2);
}

TEST_F(ExportsTest, SelectionHandlesAreDrawnPerSetAndRubberBandOffEndsTheSelection) {
    TestHost other{400, 300};
    InitAnnotation(key + 3, other.hwnd(), 0, nullptr, "");
    CreateRectangle(key, 100, 100, 50, 50, 1, 0, 1, 100, 0, 0xFFFFFF);
    CreateRectangle(key + 3, 100, 100, 50, 50, 1, 0, 1, 100, 0, 0xFFFFFF);
    // The mouse selects objects; here the selection is set as the mouse would leave it.
    set().selectedKind = Kind::Rectangle;
    set().selectedIndex = 0;
    set().object(0)->UpdateHandles();
    const RECT square = set().object(0)->handleSquare(0);
    DrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, nullptr);
    DrawAnnotation(key + 3, 1.0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(host.pixel(square.left + 2, square.top + 2), 0u); // inverted white
    EXPECT_EQ(other.pixel(square.left + 2, square.top + 2), 0xFFFFFFu);

    const size_t before = host.invalidations.size();
    // Clearing the selection invalidates once, with erase; the second call, with nothing selected,
    // adds no invalidation.
    RubberBandOFF(key);
    EXPECT_EQ(set().selectedKind, Kind::None);
    ASSERT_EQ(host.invalidations.size(), before + 1);
    EXPECT_TRUE(host.invalidations.back().erase);
    RubberBandOFF(key); // nothing selected: nothing happens
    EXPECT_EQ(host.invalidations.size(), before + 1);
    DestroyAnnotation(key + 3);
}

TEST_F(ExportsTest, HardDrawBurnsInImageCoordinates) {
    // View scale 4, origin 50, offset 7: the hilite's x of 7 - 50 + 10 is stored as 10. Burning in
    // uses the stored coordinates without the scale, so the 9-pixel square covers 10 to 18: pixel
    // 12 is coloured and 25 is not.
    DrawAnnotation(key, 4.0, 50, 50, 7, 7, 0, nullptr);
    CreateHilite(key, 7 - 50 + 10, 7 - 50 + 10, 9, 9, 0x00FFFF); // stored at (10, 10)
    HBITMAP bitmap = skCreateBitmap(40, 40, 32);
    // Every byte set to 0xFF makes untouched pixels read white.
    std::memset(skBitmapBits(bitmap), 0xFF, size_t(skBitmapStride(bitmap)) * 40);
    HardDrawAnnotation(key, bitmap);
    // The stride is in bytes; dividing by 4 gives 32-bit pixels per row, here for row 12.
    auto* row = static_cast<uint32_t*>(skBitmapBits(bitmap)) + 12 * (skBitmapStride(bitmap) / 4);
    EXPECT_EQ(row[12] & 0xFFFFFF, pixelOf(0x00FFFF));
    EXPECT_EQ(row[25] & 0xFFFFFF, 0xFFFFFFu);
    skDeleteBitmap(bitmap);
}

TEST_F(ExportsTest, ExampleContainerFileOnDiskWithCrLf) {
    CreateRectangle(key, 10, 20, 30, 40, 1, 0, 1, 100, 0, 0xFFFFFF);
    const std::string p = path("example.ann");
    // The return counts the container with plain line feeds, 93 bytes, while the file holds a CR
    // before each of its three line feeds.
    EXPECT_EQ(SaveAnnotation(key, 1, p.c_str()), 93);
    EXPECT_EQ(bytes(p), "        93         25\r\n"
                        " 1         47         46\r\n"
                        "43 [RECTANGLE] 10 20 30 40 1 0 1 100 0 FFFFFF\r\n");
    EXPECT_EQ(LoadAnnotation(key, 1, p.c_str()), 1); // the set is cleared first
    EXPECT_EQ(box(0).ToText(), "[RECTANGLE] 10 20 30 40 1 0 1 100 0 FFFFFF");
    // Loading an absent page still clears the set first, so the count is 0 afterwards.
    EXPECT_EQ(LoadAnnotation(key, 2, p.c_str()), 0);
    EXPECT_EQ(IsAnnotation(key), 0);
}

TEST_F(ExportsTest, FilePageOperationsRenumberByTheRules) {
    const std::string p = path("pages.ann");
    savePage(1, p);
    savePage(5, p);
    savePage(3, p);
    // New pages are appended in the order saved, not sorted.
    EXPECT_EQ(fileDirectory(p), (std::vector<int32_t>{1, 5, 3}));

    const std::string q = path("four.ann");
    for (int32_t page : {1, 2, 3, 4})
        savePage(page, q);
    // Removing page 2 of 1 to 4 moves page 4's entry into its slot and lowers the pages above 2,
    // giving 1, 3, 2.
    EXPECT_GT(RemoveAnnotation(key, 2, q.c_str()), 0);
    EXPECT_EQ(fileDirectory(q), (std::vector<int32_t>{1, 3, 2}));
    // The former page 4 now is page 3.
    EXPECT_EQ(LoadAnnotation(key, 3, q.c_str()), 1);
    EXPECT_EQ(box(0).left, 40);

    // Inserting at 2 raises 2 and 3, giving 1, 4, 3; exchanging 1 with the absent 7 then renames
    // it.
    EXPECT_GT(InsertAnnotation(key, 2, q.c_str()), 0);
    EXPECT_EQ(fileDirectory(q), (std::vector<int32_t>{1, 4, 3}));
    EXPECT_GT(ExchangeAnnotation(key, 1, 7, q.c_str()), 0);
    EXPECT_EQ(fileDirectory(q), (std::vector<int32_t>{7, 4, 3}));

    // Copying p's page 5 to page 4 of q first raises 4 to 5 and 7 to 8, then appends page 4. Its
    // rectangle starts at 50, as p's page 5 did.
    EXPECT_GT(CopyAnnotation(key, 5, p.c_str(), 4, q.c_str()), 0);
    EXPECT_EQ(fileDirectory(q), (std::vector<int32_t>{8, 5, 3, 4}));
    EXPECT_EQ(LoadAnnotation(key, 4, q.c_str()), 1);
    EXPECT_EQ(box(0).left, 50);
    // Copying within one file and copying into a missing file both return 0, and the missing file
    // is not created.
    EXPECT_EQ(CopyAnnotation(key, 1, q.c_str(), 1, q.c_str()), 0); // same file
    EXPECT_EQ(CopyAnnotation(key, 1, p.c_str(), 1, path("missing.ann").c_str()), 0);
    EXPECT_FALSE(fs::exists(path("missing.ann")));
}

TEST_F(ExportsTest, EmptySetSaveDeletesAOnePageFileAndRemovingTheOnlyPageKeepsIt) {
    const std::string p = path("one.ann");
    savePage(2, p);
    const std::string before = bytes(p);
    // Removing the only page returns 0 and leaves the file byte for byte; saving an empty set as
    // that page instead deletes the file.
    EXPECT_EQ(RemoveAnnotation(key, 2, p.c_str()), 0);
    EXPECT_EQ(bytes(p), before);
    ClearAnnotation(key);
    EXPECT_EQ(SaveAnnotation(key, 2, p.c_str()), 0);
    EXPECT_FALSE(fs::exists(p));

    const std::string q = path("two.ann");
    savePage(1, q);
    savePage(2, q);
    savePage(3, q);
    ClearAnnotation(key);
    // An empty set saved as page 1 of three moves page 3 into its slot, giving 3, 2.
    EXPECT_GT(SaveAnnotation(key, 1, q.c_str()), 0);
    EXPECT_EQ(fileDirectory(q), (std::vector<int32_t>{3, 2}));
}

TEST_F(ExportsTest, SavingKeepsTheFilesPermissions) {
    const std::string p = path("perm.ann");
    savePage(1, p);
    ASSERT_EQ(::chmod(p.c_str(), 0604), 0);
    savePage(2, p);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(ExportsTest, AContainerThatCannotBeReadIsNotReplaced) {
    const std::string p = path("unreadable.ann");
    // A directory at the path makes the read fail: the save returns -1 and the directory stays.
    fs::create_directories(p); // exists, but reading it as a file fails
    CreateRectangle(key, 1, 1, 1, 1, 1, 0, 1, 100, 0, 0);
    EXPECT_EQ(SaveAnnotation(key, 1, p.c_str()), -1);
    EXPECT_TRUE(fs::is_directory(p));
}

// Saving through a symbolic link updates the container the link points to (the link stays); a dangling
// link creates it; saving the last page away deletes the container, not the link.
TEST_F(ExportsTest, SavingThroughASymbolicLinkUpdatesItsTarget) {
    fs::create_directories(dir / "store");
    const std::string target = (dir / "store" / "doc.ann").string();
    const std::string link = path("doc.lnk");
    fs::create_symlink(target, link);
    CreateRectangle(key, 10, 20, 30, 40, 1, 0, 1, 100, 0, 0xFFFFFF);
    // The link dangles at first, so the save creates the target in store and returns the same 93
    // bytes a plain file would.
    EXPECT_EQ(SaveAnnotation(key, 1, link.c_str()), 93); // dangling: creates the target
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fileDirectory(target), (std::vector<int32_t>{1}));
    EXPECT_GT(SaveAnnotation(key, 2, link.c_str()), 93);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fileDirectory(target), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(LoadAnnotation(key, 2, link.c_str()), 1);

    ClearAnnotation(key);
    // Saving empty page 2 drops it. Saving empty page 1, now the only page, deletes the target,
    // and the link remains.
    EXPECT_GT(SaveAnnotation(key, 2, link.c_str()), 0);
    EXPECT_EQ(SaveAnnotation(key, 1, link.c_str()), 0);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(ExportsTest, PagesOfOneHundredAndAboveAreRefusedAndOnlyTheLow16BitsCount) {
    const std::string p = path("big.ann");
    savePage(1, p);
    const std::string before = bytes(p);
    // Page 100 is refused: save returns -1, insert and exchange return 0, and the file is
    // unchanged. Page 65537 is read as 1, its low 16 bits, so the load finds page 1.
    EXPECT_EQ(SaveAnnotation(key, 100, p.c_str()), -1);
    EXPECT_EQ(InsertAnnotation(key, 100, p.c_str()), 0);
    EXPECT_EQ(ExchangeAnnotation(key, 1, 250, p.c_str()), 0);
    EXPECT_EQ(bytes(p), before);
    EXPECT_EQ(LoadAnnotation(key, 65536 + 1, p.c_str()), 1);
}

TEST_F(ExportsTest, BufferOperationsAndTheirCapacityForms) {
    CreateRectangle(key, 10, 20, 30, 40, 1, 0, 1, 100, 0, 0xFFFFFF);
    std::vector<char> buffer(400, '\0');
    // The plain buffer form writes the container with line feeds only; 93 matches the file form's
    // count.
    EXPECT_EQ(StreamSaveAnnotation(key, 1, buffer.data()), 93);
    EXPECT_EQ(std::string(buffer.data()).substr(0, 22), "        93         25\n");

    // Too small for page 2 as well: untouched and -1.
    const std::vector<char> before = buffer;
    EXPECT_EQ(StreamSaveAnnotationEx(key, 2, buffer.data(), 100), -1);
    EXPECT_EQ(buffer, before);
    // Two pages make 22 + 2 x 25 + 2 x 46 = 164 bytes, which fits in 400 but not in 100.
    EXPECT_EQ(StreamSaveAnnotationEx(key, 2, buffer.data(), 400), 164);
    EXPECT_EQ(directory(buffer.data()), (std::vector<int32_t>{1, 2}));

    EXPECT_EQ(StreamExchangeAnnotationEx(key, 1, 2, buffer.data(), 10), -1);
    EXPECT_EQ(StreamExchangeAnnotation(key, 1, 2, buffer.data()), 164);
    EXPECT_EQ(directory(buffer.data()), (std::vector<int32_t>{2, 1}));
    // Exchanging 1 and 2, both present, swaps them; inserting at 1 then raises both, giving 3, 2.
    EXPECT_EQ(StreamInsertAnnotationEx(key, 1, buffer.data(), 400), 164);
    EXPECT_EQ(directory(buffer.data()), (std::vector<int32_t>{3, 2}));

    std::vector<char> target(400, '\0');
    // Copying into an empty target makes a one-page container of 93 bytes. A capacity of 50
    // refuses it with the target untouched, and an absent source page 9 returns 0.
    EXPECT_EQ(StreamCopyAnnotationEx(key, 3, buffer.data(), 1, target.data(), 50), -1);
    EXPECT_EQ(target[0], '\0');
    EXPECT_EQ(StreamCopyAnnotation(key, 3, buffer.data(), 1, target.data()), 93);
    EXPECT_EQ(StreamCopyAnnotation(key, 9, buffer.data(), 1, target.data()), 0);

    ClearAnnotation(key);
    EXPECT_EQ(StreamLoadAnnotation(key, 1, target.data()), 1);
    // Unlike LoadAnnotation, the buffer load adds to the set instead of clearing it.
    EXPECT_EQ(StreamLoadAnnotation(key, 1, target.data()), 2); // adds to the set
    // Removing page 3 leaves page 2 alone, 93 bytes. Removing that only page returns 0 and leaves
    // an empty string in the buffer, whereas the file form keeps the file.
    EXPECT_EQ(StreamRemoveAnnotationEx(key, 3, buffer.data(), 400), 93);
    EXPECT_EQ(StreamRemoveAnnotation(key, 2, buffer.data()), 0);
    EXPECT_STREQ(buffer.data(), "");

    // Saving an empty set as the only page leaves the buffer as it was.
    ClearAnnotation(key);
    const std::string kept = target.data();
    // An empty set saved as the only page returns 0 and leaves the buffer as it was, whereas a
    // file in that case is deleted.
    EXPECT_EQ(StreamSaveAnnotation(key, 1, target.data()), 0);
    EXPECT_EQ(std::string(target.data()), kept);
}

// Every ...Ex form bounds its write by the host's capacity; none may take a capacity below 1 (0, -1, any
// negative) as a size or as leave to write unchecked.
TEST_F(ExportsTest, CapacityFormsRefuseCapacitiesBelowOne) {
    CreateRectangle(key, 10, 20, 30, 40, 1, 0, 1, 100, 0, 0xFFFFFF);
    std::vector<char> container(400, '\0');
    ASSERT_EQ(StreamSaveAnnotation(key, 1, container.data()), 93);
    ASSERT_EQ(StreamSaveAnnotation(key, 2, container.data()), 164);
    using Call = std::function<int32_t(char*, int32_t)>;
    const std::string source = container.data();
    // Each call would grow or rewrite the two-page container, so any capacity check that let a
    // write through would show in the exact-size buffer.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"save", [](char* b, int32_t c) { return StreamSaveAnnotationEx(key, 3, b, c); }},
        {"remove", [](char* b, int32_t c) { return StreamRemoveAnnotationEx(key, 1, b, c); }},
        {"insert", [](char* b, int32_t c) { return StreamInsertAnnotationEx(key, 1, b, c); }},
        {"exchange", [](char* b, int32_t c) { return StreamExchangeAnnotationEx(key, 1, 2, b, c); }},
        {"copy", [&](char* b, int32_t c) { return StreamCopyAnnotationEx(key, 1, source.c_str(), 5, b, c); }},
    };
    for (const auto& [name, call] : calls) {
        // Zero, small negatives and the most negative value, which has no positive counterpart.
        for (const int32_t capacity : {0, -1, -2, std::numeric_limits<int32_t>::min()}) {
            // The buffer is exactly as long as the container: any write of a rebuilt one would overrun it
            // (AddressSanitizer) or change it.
            std::vector<char> buffer(container.data(), container.data() + std::strlen(container.data()) + 1);
            const std::vector<char> before = buffer;
            EXPECT_EQ(call(buffer.data(), capacity), -1) << name << " " << capacity;
            EXPECT_EQ(buffer, before) << name << " " << capacity;
        }
    }
    // The plain forms still trust the host.
    EXPECT_EQ(StreamInsertAnnotation(key, 1, container.data()), 164);
    EXPECT_EQ(directory(container.data()), (std::vector<int32_t>{2, 3}));
}

TEST_F(ExportsTest, ContainerRoundTripUnderADecimalCommaLocale) {
    // Copied into a string because a later setlocale call may overwrite the returned text.
    const std::string original = std::setlocale(LC_ALL, nullptr);
    bool active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (!active) {
        // Not installed here: build it in a scratch folder (about a second) when localedef exists.
        const fs::path locales = dir / "locales";
        fs::create_directories(locales);
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        // A locale generated into the scratch folder is found only through LOCPATH, which is set
        // before retrying.
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", locales.c_str(), 1);
            active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        }
    }
    // Skips when no locale became active or it does not use a comma, after restoring the locale
    // and LOCPATH.
    if (!active || std::string(std::localeconv()->decimal_point) != ",") {
        std::setlocale(LC_ALL, original.c_str());
        ::unsetenv("LOCPATH");
        GTEST_SKIP() << "no locale with a decimal comma could be installed or generated";
    }
    // Scale 1.5 with zero origin and offset, so coordinates are stored as given, -10 included.
    DrawAnnotation(key, 1.5, 0, 0, 0, 0, 0, nullptr);
    CreateRectangle(key, -10, 20, 30, 40, 3, 2, 2, 4, 0xABCDEF, 0x123456);
    CreateEllipse(key, 1000000, 2000000, 3000, 4000, 1, 0, 1, 100, 0, 0xFFFFFF);
    CreateHilite(key, 5, 6, 7, 8, 0x00FFFF);
    const std::string p = path("comma.ann");
    const int32_t written = SaveAnnotation(key, 1, p.c_str());
    std::vector<char> buffer(1000, '\0');
    StreamSaveAnnotation(key, 1, buffer.data());
    const std::string text = set().pageText();
    ClearAnnotation(key);
    const int32_t loadedFile = LoadAnnotation(key, 1, p.c_str());
    const std::string fromFile = set().pageText();
    ClearAnnotation(key);
    const int32_t loadedBuffer = StreamLoadAnnotation(key, 1, buffer.data());
    const std::string fromBuffer = set().pageText();
    // The locale and LOCPATH are restored before any expectation, so later tests run under the
    // original locale whatever the outcome.
    std::setlocale(LC_ALL, original.c_str());
    ::unsetenv("LOCPATH");

    EXPECT_GT(written, 0);
    EXPECT_EQ(loadedFile, 3);
    EXPECT_EQ(loadedBuffer, 3);
    EXPECT_EQ(fromFile, text);
    EXPECT_EQ(fromBuffer, text);
    // Negative numbers keep their sign, and colours are written as six uppercase hex digits.
    EXPECT_NE(text.find("[RECTANGLE] -10 20 30 40 3 2 2 4 ABCDEF 123456"), std::string::npos) << text;
}
