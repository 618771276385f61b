// Puts PNG pictures into a PDF document that Cairo writes, without Cairo decoding or compressing them: Cairo
// paints a one-pixel stand-in for each picture, a JPEG whose bytes it carries into the document as they are
// and which holds a marker no other content can hold (a random number drawn for the document); once the
// document is finished, each stand-in's image object is replaced by the picture's own compressed rows
// (Flate with PNG's row predictors) and the cross-reference table is moved to match.
#pragma once

#include "service/PngPassThrough.h"

#include <cairo.h>

#include <map>
#include <string>
#include <vector>

namespace skrivo {

class PdfPictureSplice {
public:
    PdfPictureSplice();

    // A new one-pixel image to paint, scaled to the picture's size, where the picture goes (the caller
    // destroys it). Pictures of one identity share their stand-in, so that Cairo embeds them once; an empty
    // identity is a picture of its own.
    cairo_surface_t* standIn(const PngPassThrough& picture, const std::string& identity);

    // Replaces every stand-in in the finished document by its picture. False, with the document as it was,
    // when the document is not laid out as this expects (a stand-in not found where Cairo puts a JPEG image,
    // a cross-reference table of another form): the caller then makes it the decoding way.
    bool replace(std::string& document) const;

private:
    std::string marker_; // the random part of every stand-in's marker
    std::vector<PngPassThrough> pictures_;
    std::vector<std::string> standIns_; // the stand-in JPEG of each picture
    std::map<std::string, size_t> byIdentity_;
};

} // namespace skrivo
