// Finds the font file for a face name, weight and slant through fontconfig and keeps one Cairo face per file.
#pragma once

#include <cairo.h>

#include <string>
#include <string_view>

namespace skrivo {

class FontCache {
public:
    struct Face {
        cairo_font_face_t* face = nullptr; // owned by the cache for the life of the process
        double cellPerEm = 1.0;            // (ascent + descent) / em of this face
        std::string family;                // the family actually used
    };

    // The family a face name stands for: the usual Windows faces map to metric-compatible free fonts
    // ("Arial" to Liberation Sans, "Times New Roman" to Liberation Serif, "MS Sans Serif" to DejaVu Sans);
    // other names stay as they are.
    static std::string familyFor(std::string_view faceName);
    // The fallback family for faces fontconfig does not have.
    static constexpr const char* fallbackFamily = "DejaVu Sans";

    // Never fails: unknown faces take the fallback family, and without any font file Cairo's toy font is
    // used.
    static const Face& face(std::string_view faceName, bool bold, bool italic);
};

} // namespace skrivo
