// The picture-reader libraries on one small file per format (made here with Magick++), hostile files, and
// the image kind: stretched drawing at two scales, burning in, the picture chooser and its record.
#include "objects/AImage.h"
#include "objects/AStamp.h"
#include "objects/ImageReaders.h"
#include "objects/MenuTexts.h"
#include "platform/Bitmap.h"
#include "platform/ProblemReport.h"
#include "testing/TestHost.h"

#include <Magick++.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace skrivo;
using skrivo::testing::TestHost;
namespace fs = std::filesystem;

namespace {

// COLORREF keeps red in the low byte, so 0x0000FF is red and 0xFF0000 is blue.
constexpr COLORREF red = 0x0000FF, blue = 0xFF0000;

// Fixture for the picture readers and the image kind. It points the readers at the build's reader
// folder, makes the headless host the application host (its message boxes and choosers are
// recorded), and works in a per-process temporary folder that is removed after each test.
class ImageTest : public ::testing::Test {
protected:
    // ImageMagick is initialised once for the suite, before any picture is made.
    static void SetUpTestSuite() { Magick::InitializeMagick(nullptr); }
    ImageTest() {
        ImageReaders::setSearchFolder(SKRIVO_READER_DIR);
        state.window = host.hwnd();
        host.becomeApplicationHost();
        // The process id in the folder name keeps test processes running in parallel apart.
        dir = fs::path(::testing::TempDir()) / ("images_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~ImageTest() override { fs::remove_all(dir); }

    // A w x h picture, left half red, right half blue, written in the format.
    std::string make(const std::string& name, const std::string& format, int w = 8, int h = 6) {
        Magick::Image image(Magick::Geometry(size_t(w), size_t(h)), Magick::Color("blue"));
        image.fillColor(Magick::Color("red"));
        image.draw(Magick::DrawableRectangle(0, 0, w / 2 - 1, h - 1));
        image.magick(format);
        const std::string path = (dir / name).string();
        image.write(path);
        return path;
    }
    // Binary mode writes the bytes unchanged.
    std::string writeBytes(const std::string& name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    TestHost host{400, 300};
    ViewState state;
    fs::path dir;
};

} // namespace

// Each format must give a bitmap with a palette. Photo CD is written at 192 x 128 and its size is
// not checked. Pixels (1, 3) and (6, 3) sit in the red and blue halves, and the 200/60 thresholds
// leave room for JPEG loss. No format may raise a message box.
TEST_F(ImageTest, EachFormatIsReadByItsReader) {
    auto readers = ImageReaders::bind();
    ASSERT_TRUE(readers);
    const std::pair<const char*, const char*> files[] = {
        {"a.bmp", "BMP"}, {"a.jpg", "JPEG"}, {"a.gif", "GIF"}, {"a.pcx", "PCX"},
        {"a.png", "PNG"}, {"a.tif", "TIFF"}, {"a.pcd", "PCD"},
    };
    for (const auto& [name, format] : files) {
        const std::string path = make(name, format, format == std::string("PCD") ? 192 : 8,
                                      format == std::string("PCD") ? 128 : 6);
        const Picture p = readers->load(path);
        ASSERT_TRUE(p) << name;
        EXPECT_TRUE(p.palette) << name;
        if (format == std::string("PCD"))
            continue; // Photo CD keeps its own resolutions
        EXPECT_EQ(p.bitmap->width(), 8) << name;
        EXPECT_EQ(p.bitmap->height(), 6) << name;
        // Lossy formats come close, the others exactly.
        const COLORREF left = p.bitmap->pixel(1, 3), right = p.bitmap->pixel(6, 3);
        EXPECT_GT(redOf(left), 200) << name;
        EXPECT_LT(blueOf(left), 60) << name;
        EXPECT_GT(blueOf(right), 200) << name;
        EXPECT_LT(redOf(right), 60) << name;
    }
    EXPECT_TRUE(host.messageBoxes.empty());
}

// Writing the two images to one path makes a two-page TIFF. Reading it gives the 5-wide red first
// page, not the 9-wide blue one.
TEST_F(ImageTest, TwoPageTiffGivesItsFirstPage) {
    std::vector<Magick::Image> pages;
    pages.emplace_back(Magick::Geometry(5, 4), Magick::Color("red"));
    pages.emplace_back(Magick::Geometry(9, 7), Magick::Color("blue"));
    const std::string path = (dir / "two.tif").string();
    Magick::writeImages(pages.begin(), pages.end(), path);
    const Picture p = ImageReaders::bind()->load(path);
    ASSERT_TRUE(p);
    EXPECT_EQ(p.bitmap->width(), 5);
    EXPECT_EQ(p.bitmap->pixel(2, 2), red);
}

// The name's last extension chooses the reader; a name that misleads (another extension earlier in the
// name or in a folder's name, or a wrong one) is settled by the file's content.
TEST_F(ImageTest, TheLastExtensionThenTheContentChooseTheReader) {
    auto readers = ImageReaders::bind();
    fs::create_directories(dir / "scans.bmp.d");
    struct Case {
        const char* name;
        const char* format;
    };
    // The format written often differs from the last extension: "x.png.tif" is a PNG and "gif.bmp"
    // is a GIF. A red left half at the expected size shows each file was decoded correctly.
    const Case cases[] = {
        {"scans.bmp.d/page.png", "PNG"}, {"x.png.tif", "PNG"},    {"scan.tif.bmp", "TIFF"},
        {"other.tif.bmp", "BMP"},        {"photo.jpeg", "JPEG"},  {"upper.JPEG", "JPEG"},
        {"tiff.tiff", "TIFF"},           {"no-extension", "GIF"}, {"gif.bmp", "GIF"},
    };
    for (const Case& c : cases) {
        const Picture p = readers->load(make(c.name, c.format));
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p.bitmap->width(), 8) << c.name;
        EXPECT_GT(redOf(p.bitmap->pixel(1, 3)), 200) << c.name;
    }
}

// The readers take pictures up to 40 megapixels, not only those that fit the system's default memory policy.
TEST_F(ImageTest, PicturesAboveSixteenMegapixelsAreRead) {
    // 5000 x 4000 is 20 megapixels. Corner pixels in each half confirm the whole picture was
    // decoded.
    const std::string path = make("large.png", "PNG", 5000, 4000);
    const Picture p = ImageReaders::bind()->load(path);
    ASSERT_TRUE(p);
    EXPECT_EQ(p.bitmap->width(), 5000);
    EXPECT_EQ(p.bitmap->height(), 4000);
    EXPECT_EQ(p.bitmap->pixel(10, 10), red);
    EXPECT_EQ(p.bitmap->pixel(4990, 3990), blue);
}

// One picture reached through several links and spellings is decoded once: the cache counts its memory once.
TEST_F(ImageTest, OnePictureThroughSeveralLinksIsDecodedOnce) {
    // pictureBytes is a process-wide count, so the test measures differences from `before`. One
    // 400 x 300 picture takes at least 400 x 300 x 4 = 480 000 bytes. Eight symbolic links and one
    // hard link share the same bitmap and add nothing. Releasing every held Picture brings the
    // count back to `before`.
    auto readers = ImageReaders::bind();
    const size_t before = ImageReaders::pictureBytes();
    const std::string path = make("big.png", "PNG", 400, 300);
    std::vector<Picture> held{readers->load(path)};
    ASSERT_TRUE(held.front());
    const size_t one = ImageReaders::pictureBytes() - before;
    EXPECT_GE(one, size_t(400) * 300 * 4);
    for (int i = 0; i < 8; ++i) {
        const fs::path link = dir / ("link" + std::to_string(i) + ".png");
        fs::create_symlink(path, link);
        held.push_back(readers->load(link.string()));
        ASSERT_TRUE(held.back());
        EXPECT_EQ(held.back().bitmap, held.front().bitmap);
    }
    fs::create_hard_link(path, dir / "hard.png");
    held.push_back(readers->load((dir / "hard.png").string()));
    EXPECT_EQ(held.back().bitmap, held.front().bitmap);
    EXPECT_EQ(ImageReaders::pictureBytes() - before, one);
    held.clear();
    EXPECT_EQ(ImageReaders::pictureBytes(), before);
}

// Pictures held together stay within their memory budget: one more is refused, with its reason, until
// memory is given back.
TEST_F(ImageTest, PicturesStayWithinTheirMemoryBudget) {
    // The budget is before + 1.5 x size, so a second picture of the same size would pass it.
    // `Budget` sets the budget back to 0 when the test ends, even if the test fails.
    auto readers = ImageReaders::bind();
    const std::string first = make("first.png", "PNG", 200, 100);
    const std::string second = make("second.png", "PNG", 200, 100);
    const size_t before = ImageReaders::pictureBytes();
    Picture one = readers->load(first);
    ASSERT_TRUE(one);
    const size_t size = ImageReaders::pictureBytes() - before;
    struct Budget {
        explicit Budget(size_t bytes) { ImageReaders::setMemoryBudget(bytes); }
        ~Budget() { ImageReaders::setMemoryBudget(0); }
    } budget(before + size + size / 2);
    // Clears any earlier report, so the next take holds only this refusal.
    ProblemReport::take();
    EXPECT_FALSE(readers->load(second));
    EXPECT_NE(ProblemReport::take().find("second.png"), std::string::npos);
    EXPECT_TRUE(readers->load(first)); // shared, so it costs nothing more
    // Releasing the first picture frees its bytes, and the second then fits.
    one = Picture{};
    EXPECT_TRUE(readers->load(second));
}

// Each case must give no bitmap: a PNG cut in half, a BMP header whose width and height fields
// claim 30000 over 64 bytes of data, an empty file, a folder, a missing file, and 300 bytes of
// noise.
TEST_F(ImageTest, HostileFilesGiveNoBitmap) {
    auto readers = ImageReaders::bind();
    const std::string png = make("good.png", "PNG", 64, 64);
    std::ifstream in(png, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // A BMP header claiming 30 000 x 30 000 pixels over a few bytes.
    std::string huge(54, '\0');
    huge[0] = 'B';
    huge[1] = 'M';
    huge[10] = 54;
    huge[14] = 40;
    const int32_t side = 30000;
    std::memcpy(&huge[18], &side, 4);
    std::memcpy(&huge[22], &side, 4);
    huge[26] = 1;
    huge[28] = 24;
    huge += std::string(64, '\x7F');
    const std::string jpeg = make("real-jpeg.jpg", "JPEG");
    fs::rename(jpeg, dir / "wrong.png");
    fs::create_directory(dir / "folder.png");
    const std::string cases[] = {
        writeBytes("truncated.png", bytes.substr(0, bytes.size() / 2)),
        writeBytes("huge.bmp", huge),
        writeBytes("empty.png", ""),
        (dir / "folder.png").string(),
        (dir / "missing.png").string(),
        writeBytes("noise.gif", std::string(300, 'G')),
    };
    for (const std::string& path : cases)
        EXPECT_FALSE(readers->load(path)) << path;
    // A good picture under a wrong extension is read by what it is.
    EXPECT_TRUE(readers->load((dir / "wrong.png").string()));
}

// The body holds left, top, width, height, colour and path. At scale 1 the picture covers window
// (10..89) x (20..79), 80 x 60 pixels. At scale 2 it covers (20..178) x (40..158). Burning in uses
// image coordinates and leaves the bitmap's zero outside the box.
TEST_F(ImageTest, ImageIsStretchedToItsBoxAtEveryScale) {
    const std::string path = make("pic.png", "PNG", 8, 6);
    auto image = AImage::fromBody(state, " 10 20 79 59 FF " + path);
    ASSERT_TRUE(image->picture);
    EXPECT_EQ(image->path, path);
    image->Draw(nullptr);
    // (width + 1) x (height + 1) = 80 x 60 window pixels: red on the left half, blue on the right.
    EXPECT_EQ(host.pixel(10, 20), red);
    EXPECT_EQ(host.pixel(49, 79), red);
    EXPECT_EQ(host.pixel(50, 20), blue);
    EXPECT_EQ(host.pixel(89, 79), blue);
    EXPECT_EQ(host.pixel(90, 50), 0xFFFFFFu);
    EXPECT_EQ(host.pixel(50, 80), 0xFFFFFFu);
    host.fill(0xFFFFFF);
    state.view = ViewTransform{2.0, 0, 0, 0, 0};
    image->Draw(nullptr);
    EXPECT_EQ(host.pixel(20, 40), red);
    EXPECT_EQ(host.pixel(178, 157), blue);
    EXPECT_EQ(host.pixel(180, 100), 0xFFFFFFu);
    auto bitmap = Bitmap::create(100, 100, 32);
    image->DrawOnBitmap(*bitmap);
    EXPECT_EQ(bitmap->pixel(10, 20), red);
    EXPECT_EQ(bitmap->pixel(89, 79), blue);
    EXPECT_EQ(bitmap->pixel(90, 79), 0u);
    EXPECT_EQ(image->ToText(), "[IMAGE] 10 20 79 59 FF " + path);
}

// The image and its record survive an unreadable picture. The message box has no owner, and
// nothing is drawn: the ink bounds are empty, with left greater than right.
TEST_F(ImageTest, UnreadablePictureKeepsTheImageAndSaysSo) {
    auto image = AImage::fromBody(state, " 1 2 3 4 FFFFFF /no/such/file.bmp");
    EXPECT_FALSE(image->picture);
    EXPECT_EQ(image->ToText(), "[IMAGE] 1 2 3 4 FFFFFF /no/such/file.bmp");
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0].text, "Can not load Image");
    EXPECT_FALSE(host.messageBoxes[0].owned);
    image->Draw(nullptr);
    const RECT ink = host.inkBounds(0xFFFFFF);
    EXPECT_GT(ink.left, ink.right); // nothing drawn
}

// The constructor binds the readers (readersReady 1). For this kind, MenuId::BackgroundColor opens
// the picture chooser. A cancelled choice leaves no picture, and a file that cannot be read gives
// "Can not load BitMap". A GIF is accepted, and the context menu then has six items, the last with
// a "Picture" submenu.
TEST_F(ImageTest, PictureCommandUsesTheChooser) {
    AImage image(state);
    ASSERT_EQ(image.readersReady, 1);
    EXPECT_EQ(image.backColor, 0x0000FFu);
    // Cancel: no picture.
    image.Command(MenuId::BackgroundColor);
    EXPECT_FALSE(image.picture);
    ASSERT_EQ(host.choosers.size(), 1u);
    EXPECT_EQ(host.choosers[0].initialFile, "*.bmp");
    EXPECT_EQ(host.choosers[0].defaultExt, "BMP");
    EXPECT_EQ(host.choosers[0].filters.size(), 7u);
    EXPECT_TRUE(host.choosers[0].owned);
    // An unreadable choice.
    host.openFileAnswers.push_back((dir / "nothing.bmp").string());
    image.Command(MenuId::BackgroundColor);
    ASSERT_FALSE(host.messageBoxes.empty());
    EXPECT_EQ(host.messageBoxes.back().text, "Can not load BitMap");
    // A picture.
    host.openFileAnswers.push_back(make("chosen.gif", "GIF"));
    image.Command(MenuId::BackgroundColor);
    EXPECT_TRUE(image.picture);
    image.ContextMenu(5, 5);
    ASSERT_EQ(host.menus.back().items.size(), 6u);
    EXPECT_EQ(host.menus.back().items[5].text, "Image Properties");
    EXPECT_EQ(host.menus.back().items[5].submenu[0].text, "Picture");
}

// Copying the TIFF reader under the general reader's name gives a library without the general
// entries. The search folder is set back right after construction so later tests bind normally.
// With readersReady 0, the picture command only reports that the library is not loaded and opens
// no chooser.
TEST_F(ImageTest, BindingFailuresAreNamed) {
    // A general reader that lacks the general entries: the TIFF reader under the general reader's name.
    fs::copy_file(fs::path(SKRIVO_READER_DIR) / ImageReaders::tiffLibrary,
                  dir / ImageReaders::generalLibrary);
    fs::copy_file(fs::path(SKRIVO_READER_DIR) / ImageReaders::tiffLibrary, dir / ImageReaders::tiffLibrary);
    ImageReaders::setSearchFolder(dir);
    AImage image(state);
    ImageReaders::setSearchFolder(SKRIVO_READER_DIR);
    EXPECT_EQ(image.readersReady, 0);
    ASSERT_EQ(host.messageBoxes.size(), 2u);
    EXPECT_EQ(host.messageBoxes[0].text, "Link Init");
    EXPECT_EQ(host.messageBoxes[0].title, "Error");
    EXPECT_EQ(host.messageBoxes[1].text, "Initialization Graph Lib");
    image.Command(MenuId::BackgroundColor);
    EXPECT_EQ(host.messageBoxes.back().text, "Graph Lib hasn't been Loaded");
    EXPECT_TRUE(host.choosers.empty());
}

// The stamp library file names one image stamp whose picture is a 12 x 9 BMP. The stamp takes that
// size, so its last pixel (41, 48) is in the blue half. ToText writes the picture's path after the
// name.
TEST_F(ImageTest, ImageStampTakesThePicturesSize) {
    const std::string path = make("stamp.bmp", "BMP", 12, 9);
    const std::string library = (dir / "stamps.lib").string();
    std::ofstream(library) << "1\n0 LOGO\a" << path << "\n";
    state.stampLibraryPath = library;
    auto s = AStamp::fromBody(state, " 30 40 \aLOGO\a");
    EXPECT_EQ(s->entry.type, StampEntry::imageStamp);
    EXPECT_EQ(s->width, 12);
    EXPECT_EQ(s->height, 9);
    s->Draw(nullptr);
    EXPECT_EQ(host.pixel(30, 40), red);
    EXPECT_EQ(host.pixel(41, 48), blue);
    EXPECT_EQ(s->ToText(), "[STAMP] 30 40 \aLOGO\a" + path);
}

// Loading an unchanged file twice shares one bitmap. make rewrites the same file 10 pixels wide,
// so it is decoded again into a new bitmap.
TEST_F(ImageTest, AnUnchangedFileIsDecodedOnceAndAChangedOneAgain) {
    const std::string path = make("shared.png", "PNG", 8, 6);
    auto readers = ImageReaders::bind();
    const Picture first = readers->load(path);
    const Picture second = readers->load(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.bitmap.get(), second.bitmap.get());
    // Rewritten (another size): decoded again.
    make("shared.png", "PNG", 10, 6);
    const Picture third = readers->load(path);
    ASSERT_TRUE(third);
    EXPECT_NE(third.bitmap.get(), first.bitmap.get());
    EXPECT_EQ(third.bitmap->width(), 10);
}
