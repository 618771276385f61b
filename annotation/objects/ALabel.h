// The label: one line of text centred in a coloured, slightly rounded box.
#pragma once

#include "objects/ATextBox.h"

namespace skrivo {

class ALabel : public ATextBox {
public:
    explicit ALabel(const ViewState& state) : ATextBox(state, Kind::Label, "Label", 0x8000FF) {}
    static std::unique_ptr<ALabel> fromBody(const ViewState& state, std::string_view body);

    void Draw(DeviceContext* dc) override;
    void DrawOnBitmap(Bitmap& bitmap) override;

    // Every control character (below the blank, and DEL) becomes a blank; the printable characters of the
    // 8-bit code page (accented letters, "{|}~" and the rest) are kept.
    static void clean(std::string& text);

protected:
    // A label is one line: a line feed (or any control character) is stored as the blank it is shown as.
    std::string storedText() const override;
    void restoreText(std::string_view stored) override { text.assign(stored); }

private:
    void paint(DeviceContext& dc, const RECT& box, const LOGFONT& f, bool monochrome);
};

} // namespace skrivo
