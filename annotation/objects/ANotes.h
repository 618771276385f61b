// The sticky note: a rounded coloured card with a drop shadow and word-wrapped text.
#pragma once

#include "objects/ATextBox.h"

namespace skrivo {

class ANotes : public ATextBox {
public:
    explicit ANotes(const ViewState& state);
    static std::unique_ptr<ANotes> fromBody(const ViewState& state, std::string_view body);

    void Draw(DeviceContext* dc) override;
    void DrawOnBitmap(Bitmap& bitmap) override;

    // The shadow's offset and the text's margin, in window pixels at every scale.
    static constexpr int32_t shadowOffset = 5;
    static constexpr int32_t textMargin = 10;

protected:
    // Line feeds are stored as code 1 so that the record stays one line.
    std::string storedText() const override;
    void restoreText(std::string_view stored) override;

private:
    void paint(DeviceContext& dc, const RECT& box, const LOGFONT& f, bool monochrome);
    Brush shadowBrush_;
};

} // namespace skrivo
