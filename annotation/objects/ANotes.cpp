// The sticky note.
#include "objects/ANotes.h"

#include "platform/Resources.h"

namespace skrivo {

ANotes::ANotes(const ViewState& state) : ATextBox(state, Kind::Notes, "Memo", 0x00FFFF) {
    // The band icon is one pixel smaller than iconSide. The shadow reuses the checkerboard as a
    // pattern brush built once.
    bandIconSide_ = iconSide - 1;
    const auto checkerboard = Resources::loadBitmap(Resources::Checkerboard);
    shadowBrush_ = Brush::pattern(checkerboard.get());
}

std::unique_ptr<ANotes> ANotes::fromBody(const ViewState& state, std::string_view body) {
    auto n = std::make_unique<ANotes>(state);
    n->readBody(body);
    return n;
}

// Line feeds are stored as \x01 so the text stays on one record line, and restoreText turns them
// back. For example, "a\nb" is stored as "a\x01b", while a \x01 already in the text comes back as
// a line feed.
std::string ANotes::storedText() const {
    std::string t = text;
    for (char& c : t)
        if (c == '\n')
            c = '\x01';
    return t;
}

void ANotes::restoreText(std::string_view stored) {
    text.assign(stored);
    for (char& c : text)
        if (c == '\x01')
            c = '\n';
}

void ANotes::paint(DeviceContext& dc, const RECT& box, const LOGFONT& f, bool monochrome) {
    // A null pen gives the shadow and the card no outline.
    dc.selectPen(Pen::null());
    // The shadow darkens every other pixel: the checkerboard ANDed with what is there.
    dc.setRop2(RasterOp::MaskPen);
    // Black and white map the pattern's two values, so the AND leaves half the pixels dark.
    dc.setTextColor(0);
    dc.setBkColor(0xFFFFFF);
    dc.selectBrush(shadowBrush_);
    // The shadow is the box moved in by shadowOffset at its top left. The card shrinks by the same
    // amount at its bottom right, so the shadow shows along the right and bottom edges.
    const RECT shadow = inset(box, shadowOffset, shadowOffset, 0, 0);
    dc.roundRect(shadow.left, shadow.top, shadow.right, shadow.bottom, 6, 6);
    // Back to CopyPen so the card covers the shadow beneath it.
    dc.setRop2(RasterOp::CopyPen);
    dc.selectBrush(Brush::solid(monochrome ? 0xFFFFFF : backColor));
    const RECT card = inset(box, 0, 0, shadowOffset, shadowOffset);
    dc.roundRect(card.left, card.top, card.right, card.bottom, 6, 6);
    dc.selectFont(Font::create(f));
    dc.setTextColor(monochrome ? 0 : textColor);
    dc.setBkColor(monochrome ? 0xFFFFFF : textBackColor);
    dc.setBkMode(backMode == 2 ? BackgroundMode::Opaque : BackgroundMode::Transparent);
    // The text wraps at words inside the card, textMargin in from every edge.
    RECT inner = inset(card, textMargin, textMargin, textMargin, textMargin);
    dc.drawText(text, inner, DT_WordBreak | DT_Left | DT_Top);
}

void ANotes::Draw(DeviceContext* dc) {
    onWindow(dc, [&](DeviceContext& target) {
        if (iconic)
            drawIcon(target);
        else
            paint(target, fullWindowBox(), scaledFont(), false);
    });
}

void ANotes::DrawOnBitmap(Bitmap& bitmap) {
    // Unscaled font and image box. In one-bit images the colours give way to black on white.
    onBitmap(bitmap, [&](DeviceContext& dc) { paint(dc, imageFullBox(), font, dc.bitsPerPixel() == 1); });
}

} // namespace skrivo
