// Finds the font file for a face name, weight and slant through fontconfig and keeps one Cairo face per file.
#include "platform/FontCache.h"
#include "AnsiText.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace skrivo {

namespace {

struct Aliases {
    const char* face;
    const char* family;
};

constexpr Aliases aliases[] = {
    {"arial", "Liberation Sans"},
    {"helvetica", "Liberation Sans"},
    {"times new roman", "Liberation Serif"},
    {"times", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},
    {"ms sans serif", "DejaVu Sans"},
    {"ms shell dlg", "DejaVu Sans"},
    {"ms serif", "DejaVu Serif"},
    {"system", "DejaVu Sans"},
};

// Resolves a family through fontconfig; empty when fontconfig offers only a different family.
FcPattern* matchFamily(const std::string& family, bool bold, bool italic) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return nullptr;
    FcChar8* got = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &got) != FcResultMatch ||
        AnsiText::lowerAscii(reinterpret_cast<const char*>(got)) != AnsiText::lowerAscii(family)) {
        FcPatternDestroy(match);
        return nullptr;
    }
    return match;
}

} // namespace

std::string FontCache::familyFor(std::string_view faceName) {
    const std::string key = AnsiText::lowerAscii(faceName);
    for (const auto& a : aliases)
        if (key == a.face)
            return a.family;
    return std::string(faceName);
}

const FontCache::Face& FontCache::face(std::string_view faceName, bool bold, bool italic) {
    static std::mutex mutex;
    static std::map<std::tuple<std::string, bool, bool>, std::unique_ptr<Face>> faces;
    std::lock_guard lock(mutex);
    auto key = std::make_tuple(AnsiText::lowerAscii(faceName), bold, italic);
    auto it = faces.find(key);
    if (it != faces.end())
        return *it->second;

    auto entry = std::make_unique<Face>();
    std::string family = familyFor(faceName);
    FcPattern* match = family.empty() ? nullptr : matchFamily(family, bold, italic);
    if (!match) {
        family = fallbackFamily;
        match = matchFamily(family, bold, italic);
    }
    if (match) {
        entry->face = cairo_ft_font_face_create_for_pattern(match);
        FcPatternDestroy(match);
    } else {
        entry->face = cairo_toy_font_face_create("sans-serif",
                                                 italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                                 bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    }
    entry->family = family;

    // The cell height per em decides the size of fonts given by cell height.
    cairo_matrix_t fm, ctm;
    cairo_matrix_init_scale(&fm, 1000, 1000);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(entry->face, &fm, &ctm, options);
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(scaled, &fe);
    cairo_scaled_font_destroy(scaled);
    cairo_font_options_destroy(options);
    const double cell = fe.ascent + fe.descent;
    entry->cellPerEm = cell > 0 ? cell / 1000.0 : 1.0;

    return *faces.emplace(std::move(key), std::move(entry)).first->second;
}

} // namespace skrivo

// fontconfig 2.14 leaks a few hundred bytes once while it parses its configuration files; LeakSanitizer
// would otherwise report it in every program that draws text. The library is built without frame pointers,
// so the report's stack ends inside it and only the library itself can be named.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
