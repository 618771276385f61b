// A font made from a LOGFONT: the Cairo font it draws with and the metrics GDI callers rely on.
#include "platform/Font.h"

#include "platform/AnsiText.h"
#include "platform/FontCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace skrivo {

// Immutable state shared by every copy of a Font. The destructor releases the scaled font once the
// last copy is gone.
struct Font::Data {
    LOGFONT logFont{};
    std::string family;
    cairo_scaled_font_t* scaled = nullptr;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t underline = 1;
    int32_t strike = 0;
    int32_t thickness = 1;
    ~Data() {
        if (scaled)
            cairo_scaled_font_destroy(scaled);
    }
};

namespace {

// Builds a scaled font with separate horizontal and vertical em sizes and an identity device
// matrix, so font units map straight to pixels. Antialiasing is off, and hinted metrics make Cairo
// round advances to whole pixels.
cairo_scaled_font_t* makeScaled(cairo_font_face_t* face, double emX, double emY) {
    cairo_matrix_t fm, ctm;
    cairo_matrix_init_scale(&fm, emX, emY);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_scaled_font_t* s = cairo_scaled_font_create(face, &fm, &ctm, options);
    cairo_font_options_destroy(options);
    return s;
}

// Answers 0 when Cairo cannot turn the text into glyphs; otherwise the x advance of the whole
// glyph run.
double advanceOf(cairo_scaled_font_t* scaled, const std::string& utf8) {
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, utf8.data(), static_cast<int>(utf8.size()), &glyphs,
                                         &count, nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
        return 0;
    cairo_text_extents_t te;
    cairo_scaled_font_glyph_extents(scaled, glyphs, count, &te);
    cairo_glyph_free(glyphs);
    return te.x_advance;
}

} // namespace

LOGFONT Font::makeLogFont(std::string_view faceName, int32_t height, int32_t weight) {
    LOGFONT lf{};
    lf.height = height;
    lf.weight = weight;
    // Copies at most SK_FACE_SIZE - 1 bytes, so longer names are truncated and the name always
    // ends in a terminator.
    const size_t n = std::min(faceName.size(), static_cast<size_t>(SK_FACE_SIZE - 1));
    std::memcpy(lf.faceName, faceName.data(), n);
    lf.faceName[n] = 0;
    return lf;
}

// Every new device context starts with this font, so it is made once and shared.
Font::Font()
    : d_([] {
          // A function-local static, built once on first use; every default Font shares its Data.
          static const Font defaultFont = create(makeLogFont("MS Sans Serif", 0));
          return defaultFont.d_;
      }()) {}

Font Font::create(const LOGFONT& logFont) {
    auto d = std::make_shared<Data>();
    d->logFont = logFont;
    // Forces a terminator so that the strlen below stays inside faceName even when the caller
    // filled the whole array.
    d->logFont.faceName[SK_FACE_SIZE - 1] = 0;
    const std::string_view face(d->logFont.faceName, std::strlen(d->logFont.faceName));
    // Weights of 600 and above count as bold, and any nonzero italic counts as italic; these
    // choose the cached face.
    const bool bold = logFont.weight >= 600;
    const FontCache::Face& f = FontCache::face(face, bold, logFont.italic != 0);
    d->family = f.family;

    // Negative heights give the em size, positive ones the cell size, as GDI reads them.
    int64_t h = std::clamp<int64_t>(logFont.height, -maxSize, maxSize);
    if (h == 0)
        h = defaultCellHeight;
    double em = 0;
    // For example, height -12 gives em 12. Height 16 with cellPerEm 1.16 gives em of about 13.8.
    if (h < 0)
        em = static_cast<double>(-h);
    else
        em = static_cast<double>(h) / f.cellPerEm;
    // The em is at least 1 pixel, so the scaled font never has a zero size.
    em = std::max(em, 1.0);

    double emX = em;
    const int64_t w = std::clamp<int64_t>(logFont.width, 0, maxSize);
    // With a width, the average advance of the 52 letters is measured at em, and the horizontal em
    // is scaled so that average becomes w. For example, em 12, average 6 and w 8 give emX 16.
    if (w > 0) {
        cairo_scaled_font_t* probe = makeScaled(f.face, em, em);
        const double avg = advanceOf(probe, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") / 52.0;
        cairo_scaled_font_destroy(probe);
        // If the probe measured nothing, the width is ignored.
        if (avg > 0)
            emX = em * static_cast<double>(w) / avg;
    }
    d->scaled = makeScaled(f.face, emX, em);
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(d->scaled, &fe);
    // Rounds up, but the 0.01 tolerance keeps a value like 12.004, which misses an integer by
    // float error, at 12 instead of 13.
    d->ascent = static_cast<int32_t>(std::ceil(fe.ascent - 0.01));
    d->descent = static_cast<int32_t>(std::ceil(fe.descent - 0.01));
    // For example, cell 16 with ascent 13 and descent 4 gives descent 3 and ascent 13. An ascent
    // of 17 alone gives descent 0 and ascent 16.
    if (h > 0) {
        // A cell height is met exactly, whatever the rounding of ascent and descent.
        const int32_t cell = static_cast<int32_t>(h);
        d->descent = std::max(0, cell - d->ascent);
        d->ascent = cell - d->descent;
    }
    // For example, em 28 gives thickness 2; the thickness is never below 1.
    d->thickness = std::max(1, static_cast<int32_t>(std::lround(em / 14.0)));
    d->underline = std::max(1, d->descent / 2);
    // Negative because offsets grow downward: the strike-out bar sits a third of the ascent above
    // the baseline, so ascent 13 gives -4.
    d->strike = -std::max(1, d->ascent / 3);
    return Font(std::move(d));
}

const LOGFONT& Font::logFont() const {
    return d_->logFont;
}
int32_t Font::ascent() const {
    return d_->ascent;
}
int32_t Font::descent() const {
    return d_->descent;
}
const std::string& Font::family() const {
    return d_->family;
}
cairo_scaled_font_t* Font::scaledFont() const {
    return d_->scaled;
}
int32_t Font::underlineOffset() const {
    return d_->underline;
}
int32_t Font::strikeOutOffset() const {
    return d_->strike;
}
int32_t Font::barThickness() const {
    return d_->thickness;
}

// Rounds once after the double advance is computed, so rounding errors from parts do not build up.
int32_t Font::textWidth(std::string_view ansi) const {
    return static_cast<int32_t>(std::lround(textAdvance(ansi)));
}

// The ANSI text is converted to UTF-8 because Cairo's text-to-glyph call takes UTF-8.
double Font::textAdvance(std::string_view ansi) const {
    if (ansi.empty())
        return 0;
    return advanceOf(d_->scaled, AnsiText::toUtf8(ansi));
}

std::vector<cairo_glyph_t> Font::glyphs(std::string_view ansi, double x, double baseline,
                                        int32_t* advance) const {
    std::vector<cairo_glyph_t> out;
    // Zeroed first, so empty text or a failed conversion leaves an advance of 0.
    if (advance)
        *advance = 0;
    if (ansi.empty())
        return out;
    const std::string utf8 = AnsiText::toUtf8(ansi);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(d_->scaled, x, baseline, utf8.data(), static_cast<int>(utf8.size()),
                                         &glyphs, &count, nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
        return out;
    // Copied into a vector the caller owns, so Cairo's array can be freed below.
    out.assign(glyphs, glyphs + count);
    if (advance) {
        cairo_text_extents_t te;
        cairo_scaled_font_glyph_extents(d_->scaled, glyphs, count, &te);
        *advance = static_cast<int32_t>(std::lround(te.x_advance));
    }
    cairo_glyph_free(glyphs);
    return out;
}

} // namespace skrivo
