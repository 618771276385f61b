// The highlighter: a box whose colour is combined with the window by AND, so white paper takes the colour
// and dark ink stays dark; burned into one-bit bitmaps as a checkerboard.
#pragma once

#include "objects/ARectangle.h"

namespace skrivo {

class AHilite : public ARectangle {
public:
    explicit AHilite(const ViewState& state);
    static std::unique_ptr<AHilite> fromBody(const ViewState& state, std::string_view body);

    void Draw(DeviceContext* dc) override;
    void DrawOnBitmap(Bitmap& bitmap) override;
    void ContextMenu(int32_t x, int32_t y) override;
    void Command(int32_t id) override;
    std::string ToText() override;

private:
    Brush checkerboard_;
};

} // namespace skrivo
