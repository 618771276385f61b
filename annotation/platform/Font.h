// A font made from a LOGFONT: the Cairo font it draws with and the metrics GDI callers rely on (a value
// that shares its Cairo font between copies).
#pragma once

#include "platform/GdiTypes.h"

#include <cairo.h>

#include <memory>
#include <string_view>
#include <vector>

namespace skrivo {

class Font {
public:
    // Cell height of a LOGFONT with height 0.
    static constexpr int32_t defaultCellHeight = 16;
    // Heights and widths are clamped to this many pixels.
    static constexpr int32_t maxSize = 2048;

    // The default font of a new device context: "MS Sans Serif", 16-pixel cells.
    Font();
    // Never fails: a missing face takes a sans face (see FontCache).
    static Font create(const LOGFONT& logFont);
    static LOGFONT makeLogFont(std::string_view faceName, int32_t height, int32_t weight = 0);

    const LOGFONT& logFont() const;
    // Pixel metrics: ascent above the baseline, descent below it, their sum is the cell height.
    int32_t ascent() const;
    int32_t descent() const;
    int32_t height() const { return ascent() + descent(); }
    // The family the face name was resolved to.
    const std::string& family() const;

    // Advance width in pixels of an ANSI text.
    int32_t textWidth(std::string_view ansi) const;
    // The same before rounding. Advances add up: the advance of a text is the sum of its parts' advances.
    double textAdvance(std::string_view ansi) const;
    // Glyphs of an ANSI text whose baseline starts at (x, baseline); advance, when given, receives the text's
    // advance width (as textWidth()).
    std::vector<cairo_glyph_t> glyphs(std::string_view ansi, double x, double baseline,
                                      int32_t* advance = nullptr) const;
    cairo_scaled_font_t* scaledFont() const;
    // Underline and strike-out bars: offset from the baseline (positive downwards) and thickness.
    int32_t underlineOffset() const;
    int32_t strikeOutOffset() const;
    int32_t barThickness() const;

private:
    struct Data;
    explicit Font(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
    std::shared_ptr<const Data> d_;
};

} // namespace skrivo
