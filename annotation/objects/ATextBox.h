// What labels and notes share on top of the box: the font, the text and its colours, the font made for the
// text dialog's edit control, the icon view, the colour, font and text commands, and their record.
#pragma once

#include "objects/ARectangle.h"
#include "platform/Font.h"

#include <memory>
#include <string>

namespace skrivo {

class ATextBox : public ARectangle {
public:
    static constexpr int32_t iconSide = 40;
    static constexpr int32_t maxFaceLength = 31;

    ATextBox(const ViewState& state, Kind kind, std::string_view text, COLORREF color);

    void EndCreate(int32_t x, int32_t y) override { ARectangle::EndCreate(x, y); }
    int32_t HitTest(int32_t x, int32_t y) override;
    int32_t HitInside(int32_t x, int32_t y) override;
    void DrawRubberBand(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    void UpdateHandles() override;
    void ContextMenu(int32_t x, int32_t y) override;
    void Command(int32_t id) override;
    std::string GetText() override { return text; }
    void SetText(std::string_view t) override { text.assign(t); }
    std::string ToText() override;

    // The font dialog (without owner): on OK the font, the text colour and the font handle change and the
    // object is invalidated. True for OK.
    bool chooseFont();
    // A new text height (image pixels) for the font and its handle.
    void setFontHeight(int32_t height);
    // The font with height and width times the view's scale.
    LOGFONT scaledFont() const;
    // Reads the record body: numbers up to the first BEL, the face name to the second, the text after it.
    void readBody(std::string_view body);

    LOGFONT font{};
    std::string text;
    Font fontHandle;
    COLORREF textBackColor;
    COLORREF textColor = 0;

protected:
    // The record's text: labels keep one line, notes keep their line feeds in code 1.
    virtual std::string storedText() const = 0;
    virtual void restoreText(std::string_view stored) = 0;
    // Draws the icon stretched to trunc(40 * s) at the box's window corner.
    void drawIcon(DeviceContext& dc) const;
    // The window rectangle (left', top')-(trunc(left' + width * s + 1), trunc(top' + height * s + 1)).
    RECT fullWindowBox() const;
    RECT imageFullBox() const {
        return RECT{left, top, clampToInt(int64_t(left) + width + 1), clampToInt(int64_t(top) + height + 1)};
    }
    // The iconic square in window coordinates.
    RECT iconWindowBox() const;
    // The rectangle with each edge moved inwards by its amount (outwards when negative), pinned to the 32-bit
    // range: a box at the end of the range stays there instead of wrapping round to the other end.
    static RECT inset(const RECT& r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        return RECT{clampToInt(int64_t(r.left) + left), clampToInt(int64_t(r.top) + top),
                    clampToInt(int64_t(r.right) - right), clampToInt(int64_t(r.bottom) - bottom)};
    }

    Kind kind_;
    std::unique_ptr<Bitmap> icon_;
    int32_t bandIconSide_ = iconSide; // notes show the icon's first 39 x 39 pixels as their rubber band
};

} // namespace skrivo
