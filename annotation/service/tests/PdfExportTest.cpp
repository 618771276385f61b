// PDF export read back with poppler's tools: the texts are text, the page has the picture's size, the
// rendered page matches the library's own burn-in where it matters, several pages carry their own
// annotations, and refused calls leave no file.
#include "skrivo32/skrivo32.h"
#include "testing/TempFolder.h"

#include "HandMadePng.h"

#include <gtest/gtest.h>

#include <Magick++.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int32_t key = 5150;
constexpr int32_t pageW = 400, pageH = 300;
constexpr COLORREF pageColor = 0xFFDCC8; // R 200, G 220, B 255: a highlight's AND and multiply both show

struct CommandRun {
    int status = -1;
    std::string out;
};

CommandRun run(const std::string& command) {
    CommandRun r;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> chunk{};
    size_t n = 0;
    while ((n = fread(chunk.data(), 1, chunk.size(), p)) > 0)
        r.out.append(chunk.data(), n);
    r.status = pclose(p);
    return r;
}

// The value of a "Key: value" line of pdfinfo's report, blanks collapsed ("400 x 300 pts").
std::string infoField(const std::string& report, const std::string& field) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || line.substr(0, colon) != field)
            continue;
        std::istringstream words(line.substr(colon + 1));
        std::string value, word;
        while (words >> word)
            value += (value.empty() ? "" : " ") + word;
        return value;
    }
    return "(no " + field + ")";
}

std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// A picture file of one colour, written as PNG.
void writePicture(const fs::path& path, int32_t w, int32_t h, COLORREF c) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

struct Rgb {
    int r, g, b;
};

// A page rendered by poppler at one pixel per point, as a binary PPM.
class Rendered {
public:
    Rendered(const fs::path& pdf, int page, const fs::path& prefix) {
        const CommandRun r = run("pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                 " -singlefile " + quoted(pdf) + " " + quoted(prefix));
        EXPECT_EQ(r.status, 0);
        std::ifstream in(prefix.string() + ".ppm", std::ios::binary);
        std::string magic;
        int max = 0;
        in >> magic >> w >> h >> max;
        in.get();
        EXPECT_EQ(magic, "P6");
        pixels.resize(size_t(w) * size_t(h) * 3);
        in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
    }
    Rgb at(int x, int y) const {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        return Rgb{pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    int w = 0, h = 0;

private:
    std::vector<unsigned char> pixels;
};

class PdfExportTest : public ::testing::Test {
protected:
    PdfExportTest() {
        InitAnnotation(key, nullptr, 0, nullptr, (dir / "stamps.lib").c_str());
        writePicture(picture, pageW, pageH, pageColor);
    }
    ~PdfExportTest() override { DestroyAnnotation(key); }

    static void SetUpTestSuite() {
        // Missing tools fail the suite: the export is only tested by reading it back.
        for (const char* tool : {"pdftotext", "pdfinfo", "pdftoppm", "pdfimages"})
            ASSERT_EQ(run(std::string("command -v ") + tool).status, 0)
                << tool << " (poppler-utils) is missing";
    }

    // One object of every kind, placed apart from each other.
    void everyKind() {
        CreateRectangle(key, 20, 20, 100, 60, 6, 0, 1, 100, 0x0000FF, 0xFFFFFF);
        CreateHilite(key, 150, 20, 100, 30, 0x00FFFF);
        CreateLine(key, 20, 280, 380, 280, 5, 0, 0xFF0000);
        CreateEllipse(key, 270, 20, 100, 60, 3, 0, 2, 100, 0x008000, 0xFFFFFF);
        CreatePointer(key, 20, 100, 120, 130, 3, 0, 0x000000);
        const int32_t px[] = {150, 200, 250}, py[] = {100, 130, 100};
        CreatePolyline(key, px, py, 3, 2, 0, 0x800080);
        const int32_t fx[] = {270, 290, 310, 330, 370}, fy[] = {100, 120, 105, 125, 110};
        CreateFreehand(key, fx, fy, 5, 2, 0, 0x008080);
        const int32_t gx[] = {20, 80, 50}, gy[] = {150, 150, 200};
        CreatePolygon(key, gx, gy, 3, 1, 0, 1, 2, 0x000080, 0xFFFFFF);
        writePicture(dir / "green.png", 8, 8, 0x00C000);
        CreateImage(key, 100, 150, 40, 40, 0, (dir / "green.png").c_str());
        CreateLabel(key, "Label words", 150, 150, 110, 30, 0xC0FFFF, 0xC0FFFF, 0, "Arial", 16);
        CreateNotes(key, "Note words", 270, 150, 110, 60, 0x80FFFF, 0x80FFFF, 0, "Arial", 16);
        CreateStamp(key, 150, 210, "NOT IN THE LIBRARY");
    }

    // The set burned into the picture by the library itself.
    std::vector<uint32_t> burnIn() {
        HBITMAP bitmap = skCreateBitmap(pageW, pageH, 32);
        auto* bits = static_cast<unsigned char*>(skBitmapBits(bitmap));
        const int32_t stride = skBitmapStride(bitmap);
        std::vector<uint32_t> out(size_t(pageW) * pageH);
        for (int32_t y = 0; y < pageH; ++y)
            for (int32_t x = 0; x < pageW; ++x) {
                unsigned char* p = bits + y * stride + x * 4;
                p[0] = (pageColor >> 16) & 0xFF;
                p[1] = (pageColor >> 8) & 0xFF;
                p[2] = pageColor & 0xFF;
            }
        HardDrawAnnotation(key, bitmap);
        for (int32_t y = 0; y < pageH; ++y)
            for (int32_t x = 0; x < pageW; ++x) {
                const unsigned char* p = bits + y * stride + x * 4;
                out[size_t(y) * pageW + size_t(x)] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
        skDeleteBitmap(bitmap);
        return out;
    }

    const skrivo::testing::TempFolder tmp{"pdf-export"};
    const fs::path dir = tmp.path();
    const fs::path picture = dir / "page.png";
    const fs::path pdf = dir / "out.pdf";
};

} // namespace

TEST_F(PdfExportTest, EveryKindKeepsItsTextsAndMatchesTheBurnIn) {
    everyKind();
    ASSERT_EQ(skExportPdf(key, picture.c_str(), pdf.c_str(), 0), 0);

    const std::string text = run("pdftotext " + quoted(pdf) + " -").out;
    for (const char* words : {"Label words", "Note words", "DEFAULT"})
        EXPECT_NE(text.find(words), std::string::npos) << words << " not in:\n" << text;

    const std::string info = run("pdfinfo " + quoted(pdf)).out;
    EXPECT_EQ(infoField(info, "Page size"), "400 x 300 pts");
    EXPECT_EQ(infoField(info, "Pages"), "1");

    const Rendered page(pdf, 1, dir / "page");
    ASSERT_EQ(page.w, pageW);
    ASSERT_EQ(page.h, pageH);
    const std::vector<uint32_t> burned = burnIn();
    struct Probe {
        const char* where;
        int x, y;
    };
    const Probe probes[] = {
        {"on the rectangle's left side", 20, 50},
        {"inside the highlight", 200, 35},
        {"on the line", 200, 280},
        {"inside the image", 120, 170},
        {"on the bare picture", 140, 95},
    };
    for (const Probe& p : probes) {
        const uint32_t want = burned[size_t(p.y) * pageW + size_t(p.x)];
        const Rgb got = page.at(p.x, p.y);
        const int wr = int(want >> 16), wg = int((want >> 8) & 0xFF), wb = int(want & 0xFF);
        EXPECT_NEAR(got.r, wr, 24) << p.where;
        EXPECT_NEAR(got.g, wg, 24) << p.where;
        EXPECT_NEAR(got.b, wb, 24) << p.where;
    }
    // The probes tell the kinds apart from the page: red frame, yellow-and-blue highlight, blue line.
    EXPECT_EQ(burned[50 * pageW + 20], 0xFF0000u);
    EXPECT_EQ(burned[35 * pageW + 200], 0xC8DC00u);
    EXPECT_EQ(burned[280 * pageW + 200], 0x0000FFu);
}

TEST_F(PdfExportTest, WithoutThePictureOnlyVectorsAndTextRemain) {
    CreateRectangle(key, 20, 20, 100, 60, 6, 0, 1, 100, 0x0000FF, 0xFFFFFF);
    CreateLabel(key, "Overlay", 150, 150, 110, 30, 0xC0FFFF, 0xC0FFFF, 0, "Arial", 16);
    ASSERT_EQ(skExportPdf(key, picture.c_str(), pdf.c_str(), 1), 0);
    // No image at all: the shapes are paths and the text is text.
    const CommandRun images = run("pdfimages -list " + quoted(pdf));
    ASSERT_EQ(images.status, 0);
    EXPECT_EQ(std::count(images.out.begin(), images.out.end(), '\n'), 2) << images.out; // the header only
    EXPECT_NE(run("pdftotext " + quoted(pdf) + " -").out.find("Overlay"), std::string::npos);
    const Rendered page(pdf, 1, dir / "page");
    const Rgb bare = page.at(300, 250);
    EXPECT_EQ(bare.r + bare.g + bare.b, 3 * 255); // paper, not the picture
    EXPECT_GT(page.at(20, 50).r, 200);
    EXPECT_LT(page.at(20, 50).g, 60);
}

TEST_F(PdfExportTest, AJpegPageKeepsItsOwnBytes) {
    Magick::InitializeMagick(nullptr);
    const fs::path jpeg = dir / "scan.jpg";
    Magick::Image scan(Magick::Geometry(pageW, pageH), Magick::Color("rgb(200,220,255)"));
    scan.quality(90);
    scan.write(jpeg.string());
    CreateRectangle(key, 20, 20, 100, 60, 6, 0, 1, 100, 0x0000FF, 0xFFFFFF);
    ASSERT_EQ(skExportPdf(key, jpeg.c_str(), pdf.c_str(), 0), 0);
    // pdfimages -list: two header lines, then one row per image with its encoding in the ninth column.
    const std::string images = run("pdfimages -list " + quoted(pdf)).out;
    std::istringstream rows(images);
    std::string row;
    std::getline(rows, row);
    std::getline(rows, row);
    std::vector<std::string> encodings;
    while (std::getline(rows, row)) {
        std::istringstream fields(row);
        std::string field;
        for (int i = 0; i < 9 && fields >> field; ++i) {
        }
        encodings.push_back(field);
    }
    EXPECT_EQ(encodings, std::vector<std::string>{"jpeg"}) << images;
    const Rendered page(pdf, 1, dir / "page");
    EXPECT_NEAR(page.at(300, 250).b, 255, 24); // the picture is there
    EXPECT_GT(page.at(20, 50).r, 200);         // and the annotations over it
    EXPECT_LT(page.at(20, 50).b, 60);
}

TEST_F(PdfExportTest, PagesTakeTheirOwnContainerPages) {
    const fs::path container = dir / "doc.ann";
    CreateLabel(key, "First page", 10, 10, 150, 30, 0xFFFFFF, 0xFFFFFF, 0, "Arial", 16);
    ASSERT_GT(SaveAnnotation(key, 0, container.c_str()), 0);
    ClearAnnotation(key);
    CreateLabel(key, "Third page", 10, 10, 150, 30, 0xFFFFFF, 0xFFFFFF, 0, "Arial", 16);
    ASSERT_GT(SaveAnnotation(key, 2, container.c_str()), 0);
    CreateLabel(key, "Only in the set", 10, 100, 150, 30, 0xFFFFFF, 0xFFFFFF, 0, "Arial", 16);

    const fs::path small = dir / "small.png";
    writePicture(small, 200, 100, 0xFFFFFF);
    const std::string p0 = picture.string(), p1 = small.string(), p2 = picture.string();
    const char* pictures[] = {p0.c_str(), p1.c_str(), p2.c_str()};
    ASSERT_EQ(skExportPdfPages(key, container.c_str(), pictures, 3, pdf.c_str(), 0), 0);

    const std::string info = run("pdfinfo -f 1 -l 3 " + quoted(pdf)).out;
    EXPECT_EQ(infoField(info, "Pages"), "3");
    EXPECT_EQ(infoField(info, "Page    1 size"), "400 x 300 pts");
    EXPECT_EQ(infoField(info, "Page    2 size"), "200 x 100 pts");
    auto textOf = [&](int n) {
        return run("pdftotext -f " + std::to_string(n) + " -l " + std::to_string(n) + " " + quoted(pdf) +
                   " -")
            .out;
    };
    EXPECT_NE(textOf(1).find("First page"), std::string::npos);
    EXPECT_EQ(textOf(1).find("Third page"), std::string::npos);
    EXPECT_EQ(textOf(2).find("page"), std::string::npos);
    EXPECT_NE(textOf(3).find("Third page"), std::string::npos);
    EXPECT_EQ(run("pdftotext " + quoted(pdf) + " -").out.find("Only in the set"), std::string::npos);
    EXPECT_EQ(IsAnnotation(key), 2); // the host's set is left as it was
}

// A picture behind several pages (a form, say) goes into the document once and shows on each of them; a
// picture of another file with the same pixels is a picture of its own.
TEST_F(PdfExportTest, APictureBehindSeveralPagesIsEmbeddedOnce) {
    const fs::path twin = dir / "twin.png";
    writePicture(twin, pageW, pageH, pageColor);
    const std::string p = picture.string(), t = twin.string();
    const char* pictures[] = {p.c_str(), t.c_str(), p.c_str(), p.c_str()};
    ASSERT_EQ(skExportPdfPages(key, nullptr, pictures, 4, pdf.c_str(), 0), 0);
    // pdfimages -list: two header lines, then per image shown its page (first column) and the number of the
    // PDF object holding it (eleventh).
    const std::string images = run("pdfimages -list " + quoted(pdf)).out;
    std::istringstream rows(images);
    std::string row;
    std::getline(rows, row);
    std::getline(rows, row);
    std::vector<std::string> objects;
    while (std::getline(rows, row)) {
        std::istringstream fields(row);
        std::string field;
        for (int i = 0; i < 11 && fields >> field; ++i) {
        }
        objects.push_back(field);
    }
    ASSERT_EQ(objects.size(), 4u) << images;
    EXPECT_EQ(objects[0], objects[2]) << images;
    EXPECT_EQ(objects[0], objects[3]) << images;
    EXPECT_NE(objects[0], objects[1]) << images;
    for (int page = 1; page <= 4; ++page) {
        const Rendered shown(pdf, page, dir / ("page" + std::to_string(page)));
        EXPECT_NEAR(shown.at(200, 150).r, int(pageColor & 0xFF), 24) << page;
        EXPECT_NEAR(shown.at(200, 150).g, int((pageColor >> 8) & 0xFF), 24) << page;
        EXPECT_NEAR(shown.at(200, 150).b, int((pageColor >> 16) & 0xFF), 24) << page;
    }
}

// The pixels of a picture as the library's readers' decoder (ImageMagick) gives them, as RGB bytes.
std::string rgbOf(const fs::path& file) {
    Magick::Image image;
    image.read(file.string());
    std::string rgb(size_t(image.columns()) * image.rows() * 3, '\0');
    image.write(0, 0, image.columns(), image.rows(), "RGB", Magick::CharPixel, rgb.data());
    return rgb;
}

// PNG pages in the forms a PDF carries as they are (grey of 1 to 8 bits, 8-bit RGB) go in with their own
// compressed rows, not decoded and compressed again, and a reader of the document gets exactly the pixels
// the library's readers decode; a form that is decoded instead (RGBA) stands beside them. Several pages, so
// that every object after the first picture moved.
TEST_F(PdfExportTest, PngPagesShowExactlyTheirPixels) {
    Magick::InitializeMagick(nullptr);
    struct Form {
        int colourType, depth;
        bool carried;
    };
    const Form forms[] = {{0, 1, true}, {2, 8, true}, {6, 8, false}, {0, 2, true},
                          {0, 4, true}, {0, 8, true}, {2, 8, true}};
    std::vector<std::string> paths;
    std::vector<skrivo::testing::HandMadePng> pngs;
    for (size_t i = 0; i < std::size(forms); ++i) {
        skrivo::testing::HandMadePng png;
        png.width = 61 + int32_t(i);
        png.height = 37;
        png.colourType = forms[i].colourType;
        png.depth = forms[i].depth;
        png.fill([&](int32_t x, int32_t y, int k) { return int(x * 7 + y * 13 + k * 50 + int(i) * 3); });
        paths.push_back((dir / ("form" + std::to_string(i) + ".png")).string());
        std::ofstream(paths.back(), std::ios::binary) << png.file();
        pngs.push_back(png);
    }
    CreateRectangle(key, 2, 2, 20, 20, 2, 0, 1, 100, 0x0000FF, 0xFFFFFF);
    const fs::path container = dir / "doc.ann";
    ASSERT_GT(SaveAnnotation(key, 1, container.c_str()), 0);
    std::vector<const char*> pages;
    for (const std::string& p : paths)
        pages.push_back(p.c_str());
    ASSERT_EQ(skExportPdfPages(key, container.c_str(), pages.data(), int32_t(pages.size()), pdf.c_str(), 0),
              0);

    std::ifstream in(pdf, std::ios::binary);
    const std::string document(std::istreambuf_iterator<char>(in), {});
    for (size_t i = 0; i < std::size(forms); ++i)
        EXPECT_EQ(document.find(pngs[i].compressed()) != std::string::npos, forms[i].carried) << i;
    // Poppler reads the document without repairing it, and finds the rectangle on the second page.
    const CommandRun info = run("(pdfinfo " + quoted(pdf) + " 2>&1)");
    EXPECT_EQ(infoField(info.out, "Pages"), std::to_string(std::size(forms)));
    EXPECT_EQ(info.out.find("rror"), std::string::npos) << info.out;
    const Rendered second(pdf, 2, dir / "second");
    EXPECT_EQ(second.w, 62);
    EXPECT_GT(second.at(2, 10).r, 200);
    EXPECT_LT(second.at(2, 10).b, 60);
    // Each page's image taken out of the document as it is stored, against the readers' decoding.
    const CommandRun images = run("(pdfimages -png " + quoted(pdf) + " " + quoted(dir / "image") + " 2>&1)");
    ASSERT_EQ(images.status, 0);
    EXPECT_EQ(images.out.find("rror"), std::string::npos) << images.out;
    for (size_t i = 0; i < std::size(forms); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "image-%03zu.png", i);
        ASSERT_TRUE(fs::exists(dir / name)) << name;
        EXPECT_EQ(rgbOf(dir / name), rgbOf(paths[i])) << "page " << i + 1;
    }
}

TEST_F(PdfExportTest, RefusedCallsLeaveNoFileAndKeepAnOldOne) {
    CreateRectangle(key, 20, 20, 100, 60, 6, 0, 1, 100, 0x0000FF, 0xFFFFFF);
    const std::string good = picture.string(), missing = (dir / "missing.png").string();
    const std::string notPicture = (dir / "notes.txt").string();
    std::ofstream(notPicture) << "not a picture";
    // A PNG whose data fails its checksum: refused, not carried into the document broken.
    const std::string damaged = (dir / "damaged.png").string();
    {
        std::ifstream in(picture, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        bytes[bytes.size() - 12 - 8] ^= 0x40;
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    const fs::path unwritable = dir / "no-such-folder" / "out.pdf";
    const fs::path refusedContainer = dir / "container-folder";
    fs::create_directories(refusedContainer);
    const char* goodPages[] = {good.c_str()};
    const char* nullPages[] = {nullptr};
    const char* missingPages[] = {good.c_str(), missing.c_str()};
    struct Case {
        const char* what;
        std::function<int32_t(const char* out)> call;
    };
    const Case cases[] = {
        {"unknown key", [&](const char* out) { return skExportPdf(key + 1, good.c_str(), out, 0); }},
        {"null picture", [&](const char* out) { return skExportPdf(key, nullptr, out, 0); }},
        {"missing picture", [&](const char* out) { return skExportPdf(key, missing.c_str(), out, 0); }},
        {"unreadable picture", [&](const char* out) { return skExportPdf(key, notPicture.c_str(), out, 0); }},
        {"damaged picture", [&](const char* out) { return skExportPdf(key, damaged.c_str(), out, 0); }},
        {"unknown flags", [&](const char* out) { return skExportPdf(key, good.c_str(), out, 2); }},
        {"no pages", [&](const char* out) { return skExportPdfPages(key, nullptr, goodPages, 0, out, 0); }},
        {"too many pages",
         [&](const char* out) { return skExportPdfPages(key, nullptr, goodPages, 101, out, 0); }},
        {"null picture list",
         [&](const char* out) { return skExportPdfPages(key, nullptr, nullptr, 1, out, 0); }},
        {"null page picture",
         [&](const char* out) { return skExportPdfPages(key, nullptr, nullPages, 1, out, 0); }},
        {"second picture missing",
         [&](const char* out) { return skExportPdfPages(key, nullptr, missingPages, 2, out, 0); }},
        {"refused container",
         [&](const char* out) {
             return skExportPdfPages(key, refusedContainer.c_str(), goodPages, 1, out, 0);
         }},
    };
    const fs::path old = dir / "old.pdf";
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(pdf.c_str()), -1) << c.what;
        EXPECT_FALSE(fs::exists(pdf)) << c.what;
        std::ofstream(old) << "old";
        EXPECT_EQ(c.call(old.c_str()), -1) << c.what;
        std::ifstream in(old);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old") << c.what;
    }
    EXPECT_EQ(skExportPdf(key, good.c_str(), unwritable.c_str(), 0), -1);
    EXPECT_EQ(skExportPdf(key, good.c_str(), nullptr, 0), -1);
    EXPECT_FALSE(fs::exists(unwritable.parent_path()));
    // Nothing but the files the test made: no temporary file was left behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"container-folder", "damaged.png", "notes.txt", "old.pdf",
                                               "page.png"}));
}
