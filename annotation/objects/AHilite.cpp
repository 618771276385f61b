// The highlighter.
#include "objects/AHilite.h"

#include "objects/MenuTexts.h"
#include "objects/RecordFormat.h"
#include "platform/Resources.h"

namespace skrivo {

AHilite::AHilite(const ViewState& state) : ARectangle(state) {
    // Default colour and backMode 2. The checkerboard pattern brush is built once here and reused
    // for every one-bit burn.
    backColor = 0x0000FF;
    backMode = 2;
    const auto bitmap = Resources::loadBitmap(Resources::Checkerboard);
    checkerboard_ = Brush::pattern(bitmap.get());
}

std::unique_ptr<AHilite> AHilite::fromBody(const ViewState& state, std::string_view body) {
    auto h = std::make_unique<AHilite>(state);
    // Fields are read in the order left, top, width, height, colour. The handles depend on the
    // box, so they are rebuilt after reading.
    RecordFormats::read(Kind::Hilite, body, {&h->left, &h->top, &h->width, &h->height, &h->backColor});
    h->UpdateHandles();
    return h;
}

std::string AHilite::ToText() {
    return RecordFormats::write(Kind::Hilite, {left, top, width, height, RecordFormats::Hex{backColor}});
}

void AHilite::Draw(DeviceContext* dc) {
    const ViewTransform& v = view();
    const int32_t l = v.windowX(left), t = v.windowY(top);
    // One pixel is added past the scaled size before truncation, and the sum is clamped through
    // int64. For example, width 10 at scale 1.5 gives 10*1.5+1=16, so right is l+16.
    const RECT area{l, t, clampToInt(int64_t(l) + truncToInt(width * v.scale + 1)),
                    clampToInt(int64_t(t) + truncToInt(height * v.scale + 1))};
    onWindow(dc, [&](DeviceContext& target) {
        target.selectBrush(Brush::solid(backColor));
        // MaskPen ANDs the brush colour with the pixels already there.
        target.patBlt(area, RasterOp::MaskPen);
    });
}

void AHilite::DrawOnBitmap(Bitmap& bitmap) {
    // Image coordinates with the same extra pixel, clamped through int64 so left+width+1 cannot
    // overflow.
    const RECT area{left, top, clampToInt(int64_t(left) + width + 1), clampToInt(int64_t(top) + height + 1)};
    onBitmap(bitmap, [&](DeviceContext& dc) {
        // On one bit per pixel a colour would be all or nothing: the checkerboard keeps the page readable.
        if (dc.bitsPerPixel() == 1) {
            // Black text colour and white background colour give the pattern's two values black
            // and white. ANDed with the page, this darkens every other pixel.
            dc.setTextColor(0);
            dc.setBkColor(0xFFFFFF);
            dc.selectBrush(checkerboard_);
        } else {
            dc.selectBrush(Brush::solid(backColor));
        }
        dc.patBlt(area, RasterOp::MaskPen);
    });
}

void AHilite::ContextMenu(int32_t x, int32_t y) {
    showContextMenu(Kind::Hilite, x, y, {{MenuId::BackgroundColor, "BackgroundColor"}});
}

void AHilite::Command(int32_t id) {
    // Any other id is ignored.
    if (id == MenuId::BackgroundColor)
        chooseBackColor();
}

} // namespace skrivo
