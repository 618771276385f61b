// The splice of carried pictures into Cairo's document: it gives up, leaving the document as it was, when
// the document is not what it expects, so that the export can make it the decoding way instead.
#include "service/PdfPictureSplice.h"

#include "HandMadePng.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using skrivo::PdfPictureSplice;
using skrivo::PngPassThrough;

namespace {

// Cairo's stream callback: appends each chunk to the std::string passed as closure and always
// reports success, so Cairo never abandons the document.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

PngPassThrough grey() {
    skrivo::testing::HandMadePng png;
    png.width = 5;
    png.height = 3;
    png.colourType = 0;
    png.fill([](int32_t x, int32_t y, int) { return x * 40 + y; });
    return *PngPassThrough::parse(png.file());
}

// A document of two pages, each showing the stand-ins painted by paint.
std::string document(const std::function<void(cairo_t*)>& paint) {
    std::string out;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendTo, &out, 5, 3);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < 2; ++page) {
        paint(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing flushes the whole PDF through appendTo, so out is complete before it is returned.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return out;
}

void paintStandIn(cairo_t* cr, PdfPictureSplice& splice, const std::string& identity) {
    cairo_surface_t* image = splice.standIn(grey(), identity);
    cairo_save(cr);
    cairo_scale(cr, 5, 3);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
}

} // namespace

TEST(PdfPictureSpliceTest, ReplacesEachStandInAndMovesTheTable) {
    PdfPictureSplice splice;
    int page = 0;
    std::string doc =
        document([&](cairo_t* cr) { paintStandIn(cr, splice, "page" + std::to_string(page++)); });
    const std::string before = doc;
    ASSERT_TRUE(splice.replace(doc));
    EXPECT_NE(doc, before);
    EXPECT_EQ(doc.find("/DCTDecode"), std::string::npos);
    size_t carried = 0;
    for (size_t at = doc.find(grey().stream); at != std::string::npos; at = doc.find(grey().stream, at + 1))
        ++carried;
    EXPECT_EQ(carried, 2u);
    EXPECT_NE(doc.find("/DecodeParms << /Predictor 15 /Colors 1 /BitsPerComponent 8 /Columns 5 >>"),
              std::string::npos);
}

TEST(PdfPictureSpliceTest, LeavesADocumentItDoesNotExpectAsItWas) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
    };
    const Case cases[] = {
        {"table not where startxref says",
         [](std::string& d) { d.replace(d.rfind("xref\n0 "), 5, "XREF\n"); }},
        {"a table entry that leads nowhere",
         [](std::string& d) {
             // Ten digits before the first " 00000 n " after the last table are that entry's
             // offset; offset 1 points into the file header.
             const size_t entry = d.find(" 00000 n ", d.rfind("xref\n0 ")) - 10;
             d.replace(entry, 10, "0000000001");
         }},
        {"an older table behind it", [](std::string& d) { d.insert(d.rfind("trailer\n") + 8, "/Prev 9\n"); }},
        {"a stand-in that is not Cairo's JPEG image",
         [](std::string& d) { d.replace(d.find("/DCTDecode"), 10, "/DCTDecodX"); }},
    };
    for (const Case& c : cases) {
        PdfPictureSplice splice;
        std::string doc = document([&](cairo_t* cr) { paintStandIn(cr, splice, "one"); });
        c.change(doc);
        const std::string before = doc;
        // Every altered document must be refused and returned byte for byte unchanged.
        EXPECT_FALSE(splice.replace(doc)) << c.what;
        EXPECT_EQ(doc, before) << c.what;
    }
    // A stand-in made but never painted is missing from the document.
    PdfPictureSplice splice;
    cairo_surface_destroy(splice.standIn(grey(), "unpainted"));
    std::string doc = document([](cairo_t* cr) { cairo_paint(cr); });
    const std::string before = doc;
    EXPECT_FALSE(splice.replace(doc));
    EXPECT_EQ(doc, before);
}
