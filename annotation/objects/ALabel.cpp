// The label.
#include "objects/ALabel.h"

namespace skrivo {

std::unique_ptr<ALabel> ALabel::fromBody(const ViewState& state, std::string_view body) {
    auto l = std::make_unique<ALabel>(state);
    // The shared text-box reader fills the fields, and the text goes through restoreText.
    l->readBody(body);
    return l;
}

void ALabel::clean(std::string& t) {
    // Control characters would break the one line; every printable character of the code page stays.
    for (char& c : t)
        if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) == 0x7F)
            c = ' ';
}

std::string ALabel::storedText() const {
    // Cleans a copy, so saving leaves text itself unchanged.
    std::string t = text;
    clean(t);
    return t;
}

void ALabel::paint(DeviceContext& dc, const RECT& box, const LOGFONT& f, bool monochrome) {
    // Cleans the member in place, so a line feed in text becomes a blank once the label has been
    // drawn.
    clean(text);
    dc.setRop2(RasterOp::CopyPen);
    // In monochrome the colours are ignored: a white box with black text.
    dc.selectBrush(Brush::solid(monochrome ? 0xFFFFFF : backColor));
    dc.roundRect(box.left, box.top, box.right, box.bottom, 2, 2);
    dc.selectFont(Font::create(f));
    dc.setTextColor(monochrome ? 0 : textColor);
    dc.setBkColor(monochrome ? 0xFFFFFF : textBackColor);
    // backMode 2 paints the text background; any other value leaves it transparent.
    dc.setBkMode(backMode == 2 ? BackgroundMode::Opaque : BackgroundMode::Transparent);
    RECT inner = inset(box, 3, 3, 3, 3);
    dc.drawText(text, inner, DT_SingleLine | DT_Center | DT_VCenter);
}

void ALabel::Draw(DeviceContext* dc) {
    onWindow(dc, [&](DeviceContext& target) {
        if (iconic)
            drawIcon(target);
        else
            paint(target, fullWindowBox(), scaledFont(), false);
    });
}

void ALabel::DrawOnBitmap(Bitmap& bitmap) {
    // A label shown as an icon is burned in full.
    onBitmap(bitmap, [&](DeviceContext& dc) { paint(dc, imageFullBox(), font, dc.bitsPerPixel() == 1); });
}

} // namespace skrivo
