// Annotated pages as a PDF document.
#include "service/PdfExport.h"

#include "drawing/DrawScopes.h"
#include "drawing/PictureBlit.h"
#include "objects/ImageReaders.h"
#include "platform/AtomicFile.h"
#include "platform/InputFile.h"
#include "platform/ProblemReport.h"
#include "service/PdfPictureSplice.h"
#include "service/PngPassThrough.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace skrivo {

namespace {

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// The JPEG file's own bytes, when the picture is one: the page then carries them as they are instead of the
// decoded pixels compressed again (smaller, faster, and no second loss).
std::optional<std::string> jpegBytes(const std::string& path) {
    const InputFile::Result file = InputFile::read(path, size_t(256) << 20);
    if (!file.read() || file.text.size() < 3 || file.text.compare(0, 3, "\xFF\xD8\xFF") != 0)
        return std::nullopt;
    return file.text;
}

// The identity of the picture's file (device, inode, size, modification time), or empty. Given to Cairo as
// the image's unique id, it makes a picture that several pages show go into the document once.
std::string identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return "skrivo32-picture:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// Hands Cairo a copy of the bytes, freed with the image.
void attach(cairo_surface_t* image, const char* mimeType, std::string bytes) {
    auto* data = new std::string(std::move(bytes));
    if (cairo_surface_set_mime_data(
            image, mimeType, reinterpret_cast<const unsigned char*>(data->data()), data->size(),
            [](void* d) { delete static_cast<std::string*>(d); }, data) != CAIRO_STATUS_SUCCESS)
        delete data;
}

void drawPicture(cairo_t* cr, DeviceContext& dc, const PdfExport::Page& page, const Picture& picture) {
    Bitmap& bitmap = *picture.bitmap;
    if (bitmap.bitsPerPixel() != 32) {
        PictureBlit::stretch(dc, bitmap, picture.palette.get(), 0, 0, bitmap.width(), bitmap.height());
        return;
    }
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> image(VectorPainter::imageOf(bitmap));
    if (std::optional<std::string> jpeg = jpegBytes(page.imagePath))
        attach(image.get(), CAIRO_MIME_TYPE_JPEG, std::move(*jpeg));
    if (std::string identity = identityOf(page.imagePath); !identity.empty())
        attach(image.get(), CAIRO_MIME_TYPE_UNIQUE_ID, std::move(identity));
    cairo_set_source_surface(cr, image.get(), 0, 0);
    // One picture pixel per page pixel, shown as its square (as the burn-in's copy does).
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
}

// A picture carried as it is: its one-pixel stand-in stretched over the page.
void drawStandIn(cairo_t* cr, PdfPictureSplice& splice, const std::string& identity,
                 const PngPassThrough& png) {
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> image(splice.standIn(png, identity));
    cairo_save(cr);
    cairo_scale(cr, png.width, png.height);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

template <typename DrawPicture>
void drawPage(cairo_t* cr, const PdfExport::Page& page, int32_t width, int32_t height,
              DrawPicture drawPicture) {
    cairo_save(cr);
    cairo_scale(cr, PdfExport::pointsPerPixel, PdfExport::pointsPerPixel);
    auto dc = DeviceContext::overVector(cr, width, height);
    drawPicture(*dc);
    if (page.set) {
        // The kinds burn into a stand-in that is never drawn on: their burn-in goes to the page instead.
        const auto standIn = Bitmap::create(1, 1, 32);
        const DrawScopes::BurnRedirect redirect(*standIn, *dc);
        page.set->hardDraw(standIn.get());
    }
    cairo_restore(cr);
    cairo_show_page(cr);
}

enum class Made { Done, Failed, NotSpliced };

// The document in memory. Failed, with the reason reported, when a picture cannot be read or Cairo fails.
// With passThrough, the PNG pictures that allow it are carried as they are (see PdfPictureSplice);
// NotSpliced when Cairo's document then was not laid out as the splice expects.
Made makeDocument(const std::vector<PdfExport::Page>& pages, bool withPicture, bool passThrough,
                  const ImageReaders& readers, std::string& document) {
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_pdf_surface_create_for_stream(appendTo, &document, 1, 1));
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    PdfPictureSplice splice;
    // The picture of the page before is held until the next is read: a picture that follows itself (a form
    // behind every page) is read once.
    Picture previous;
    std::string previousIdentity;
    std::optional<PngPassThrough> previousPng;
    for (const PdfExport::Page& page : pages) {
        const std::string identity = identityOf(page.imagePath);
        const bool sameFile = !identity.empty() && identity == previousIdentity;
        previousIdentity = identity;
        if (passThrough && !(sameFile && previousPng))
            previousPng = PngPassThrough::read(page.imagePath);
        if (passThrough && previousPng) {
            const PngPassThrough& png = *previousPng;
            cairo_pdf_surface_set_size(surface.get(), png.width * PdfExport::pointsPerPixel,
                                       png.height * PdfExport::pointsPerPixel);
            drawPage(cr.get(), page, png.width, png.height, [&](DeviceContext&) {
                if (withPicture)
                    drawStandIn(cr.get(), splice, identity, png);
            });
            continue;
        }
        const Picture picture = readers.load(page.imagePath);
        if (!picture) {
            ProblemReport::report("The picture of a page cannot be read: " + page.imagePath);
            return Made::Failed;
        }
        cairo_pdf_surface_set_size(surface.get(), picture.bitmap->width() * PdfExport::pointsPerPixel,
                                   picture.bitmap->height() * PdfExport::pointsPerPixel);
        drawPage(cr.get(), page, picture.bitmap->width(), picture.bitmap->height(), [&](DeviceContext& dc) {
            if (withPicture)
                drawPicture(cr.get(), dc, page, picture);
        });
        previous = picture;
    }
    cr.reset();
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        ProblemReport::report("The PDF document cannot be made: " +
                              std::string(cairo_status_to_string(cairo_surface_status(surface.get()))));
        return Made::Failed;
    }
    return splice.replace(document) ? Made::Done : Made::NotSpliced;
}

} // namespace

bool PdfExport::write(const std::vector<Page>& pages, const std::string& pdfPath, bool withPicture) {
    if (pages.empty() || pdfPath.empty())
        return false;
    const std::shared_ptr<ImageReaders> readers = ImageReaders::bind();
    if (!readers)
        return false;
    std::string document;
    Made made = makeDocument(pages, withPicture, true, *readers, document);
    if (made == Made::NotSpliced) {
        // Another Cairo may lay its documents out otherwise: the pictures then go the decoding way.
        document.clear();
        made = makeDocument(pages, withPicture, false, *readers, document);
    }
    if (made != Made::Done)
        return false;
    if (!AtomicFile::write(pdfPath, document)) {
        ProblemReport::report("The PDF file cannot be written: " + pdfPath);
        return false;
    }
    return true;
}

} // namespace skrivo
