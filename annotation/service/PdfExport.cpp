// Annotated pages as a PDF document.
#include "service/PdfExport.h"

#include "drawing/DrawScopes.h"
#include "drawing/PictureBlit.h"
#include "objects/ImageReaders.h"
#include "platform/AtomicFile.h"
#include "platform/InputFile.h"
#include "platform/ProblemReport.h"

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

void drawPage(cairo_t* cr, const PdfExport::Page& page, const Picture& picture, bool withPicture) {
    Bitmap& bitmap = *picture.bitmap;
    cairo_save(cr);
    cairo_scale(cr, PdfExport::pointsPerPixel, PdfExport::pointsPerPixel);
    auto dc = DeviceContext::overVector(cr, bitmap.width(), bitmap.height());
    if (withPicture)
        drawPicture(cr, *dc, page, picture);
    if (page.set) {
        // The kinds burn into a stand-in that is never drawn on: their burn-in goes to the page instead.
        const auto standIn = Bitmap::create(1, 1, 32);
        const DrawScopes::BurnRedirect redirect(*standIn, *dc);
        page.set->hardDraw(standIn.get());
    }
    cairo_restore(cr);
    cairo_show_page(cr);
}

} // namespace

bool PdfExport::write(const std::vector<Page>& pages, const std::string& pdfPath, bool withPicture) {
    if (pages.empty() || pdfPath.empty())
        return false;
    const std::shared_ptr<ImageReaders> readers = ImageReaders::bind();
    if (!readers)
        return false;
    std::string document;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_pdf_surface_create_for_stream(appendTo, &document, 1, 1));
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    // The picture of the page before is held until the next is read: a picture that follows itself (a form
    // behind every page) is decoded once.
    Picture previous;
    for (const Page& page : pages) {
        const Picture picture = readers->load(page.imagePath);
        if (!picture) {
            ProblemReport::report("The picture of a page cannot be read: " + page.imagePath);
            return false;
        }
        cairo_pdf_surface_set_size(surface.get(), picture.bitmap->width() * pointsPerPixel,
                                   picture.bitmap->height() * pointsPerPixel);
        drawPage(cr.get(), page, picture, withPicture);
        previous = picture;
    }
    cr.reset();
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        ProblemReport::report("The PDF document cannot be made: " +
                              std::string(cairo_status_to_string(cairo_surface_status(surface.get()))));
        return false;
    }
    if (!AtomicFile::write(pdfPath, document)) {
        ProblemReport::report("The PDF file cannot be written: " + pdfPath);
        return false;
    }
    return true;
}

} // namespace skrivo
