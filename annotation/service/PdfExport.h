// Annotated pages as a PDF document: each page the size of its picture, the picture as an image and the
// page's objects on top, drawn by the kinds' own burn-in code onto a vector context, so that texts stay
// text and shapes stay paths. The document is built in memory and replaces the target file whole.
#pragma once

#include "service/AnnotationSet.h"

#include <string>
#include <vector>

namespace skrivo {

class PdfExport {
public:
    // Pictures carry no resolution through the readers: a pixel is a point (72 dpi).
    static constexpr double pointsPerPixel = 1.0;

    struct Page {
        AnnotationSet* set = nullptr; // null: a page without annotations
        std::string imagePath;
    };
    // Writes the pages to pdfPath; withPicture false leaves the pictures out (the annotations only, at the
    // pictures' sizes). False, with nothing written and the reason reported for the host, when a picture
    // cannot be read or the file cannot be written.
    static bool write(const std::vector<Page>& pages, const std::string& pdfPath, bool withPicture);
};

} // namespace skrivo
