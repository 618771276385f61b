// What labels and notes share: font, text, colours, icon view, commands and record.
#include "objects/ATextBox.h"

#include "objects/KindDialogs.h"
#include "objects/MenuTexts.h"
#include "objects/RecordFormat.h"
#include "platform/HostWindow.h"
#include "platform/PopupMenu.h"
#include "platform/Resources.h"

#include <cstring>

namespace skrivo {

// Both background colours start at the given colour, and the face is Arial at height 16. The
// handle is built here so the object can draw before any font command runs, and the icon is picked
// by kind.
ATextBox::ATextBox(const ViewState& state, Kind kind, std::string_view initialText, COLORREF color)
    : ARectangle(state), text(initialText), textBackColor(color), kind_(kind) {
    backColor = color;
    backMode = 2;
    font.height = 16;
    std::strcpy(font.faceName, "Arial");
    fontHandle = Font::create(font);
    icon_ = Resources::loadBitmap(kind == Kind::Notes ? Resources::NoteIcon : Resources::LabelIcon);
}

// The handle is built from the LOGFONT when it is created, so changing font.height alone would
// leave drawing unchanged until this rebuild.
void ATextBox::setFontHeight(int32_t height) {
    font.height = height;
    fontHandle = Font::create(font);
}

// A copy is made so the stored font stays in image pixels; for example, with a scale of 2 a height
// of 16 comes back as 32.
LOGFONT ATextBox::scaledFont() const {
    LOGFONT f = font;
    f.height = view().scaled(font.height);
    f.width = view().scaled(font.width);
    return f;
}

// The +1 takes in the right and bottom edge pixels. For example, with left' = 10, width 100 and
// scale 1.5, right = trunc(10 + 150 + 1) = 161.
RECT ATextBox::fullWindowBox() const {
    const ViewTransform& v = view();
    const int32_t l = v.windowX(left), t = v.windowY(top);
    return RECT{l, t, truncToInt(l + width * v.scale + 1), truncToInt(t + height * v.scale + 1)};
}

// Both corners go through the view transform, and the far corner is summed in double so a box at
// the end of the 32-bit range cannot wrap.
RECT ATextBox::iconWindowBox() const {
    const ViewTransform& v = view();
    return RECT{v.windowX(left), v.windowY(top), v.windowX(double(left) + iconSide),
                v.windowY(double(top) + iconSide)};
}

// An object without a loaded icon draws nothing here. The 40 x 40 source is stretched to the
// scaled side, and it is deselected from the memory context before that context is dropped,
// because icon_ outlives it.
void ATextBox::drawIcon(DeviceContext& dc) const {
    if (!icon_)
        return;
    auto source = DeviceContext::createMemory();
    source->selectBitmap(icon_.get());
    const ViewTransform& v = view();
    const int32_t side = v.scaled(iconSide);
    dc.stretchBlt(v.windowX(left), v.windowY(top), side, side, *source, 0, 0, iconSide, iconSide,
                  BlitOp::SrcCopy);
    source->selectBitmap(nullptr);
}

// The test goes through the virtual HitInside, so an iconic object is hit only on its icon.
int32_t ATextBox::HitTest(int32_t x, int32_t y) {
    return HitInside(x, y);
}

// When iconic, only the icon square counts, widened by the tolerance on every side. The sums are
// 64-bit so edges near the int32 limits do not wrap. The result is 1 for inside and 0 for outside.
int32_t ATextBox::HitInside(int32_t x, int32_t y) {
    if (!iconic)
        return ARectangle::HitInside(x, y);
    const RECT b = iconWindowBox();
    const int64_t t = boxTolerance();
    return x >= b.left - t && x <= b.right + t && y >= b.top - t && y <= b.bottom + t ? 1 : 0;
}

// Without a loaded icon the ordinary box outline is used, even in the iconic view.
void ATextBox::DrawRubberBand(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!iconic || !icon_) {
        ARectangle::DrawRubberBand(x0, y0, x1, y1);
        return;
    }
    // The icon itself, combined by exclusive or: twice restores the window.
    inverted([&](DeviceContext& dc) {
        auto source = DeviceContext::createMemory();
        source->selectBitmap(icon_.get());
        const int32_t side = view().scaled(iconSide);
        // The band is anchored at the smaller corner, so dragging in any direction places it the
        // same way. It copies bandIconSide_ source pixels onto the scaled icon side.
        dc.stretchBlt(std::min(x0, x1), std::min(y0, y1), side, side, *source, 0, 0, bandIconSide_,
                      bandIconSide_, BlitOp::SrcInvert);
        source->selectBitmap(nullptr);
    });
}

void ATextBox::UpdateHandles() {
    if (!iconic) {
        ARectangle::UpdateHandles();
        return;
    }
    // The icon's square, whatever the box: the box is kept for when the object is opened again.
    const int32_t w = width, h = height;
    // ARectangle::UpdateHandles reads width and height, so they are swapped in only for that call.
    width = height = iconSide;
    ARectangle::UpdateHandles();
    width = w;
    height = h;
}

// An iconic object offers only the item that opens it again.
void ATextBox::ContextMenu(int32_t x, int32_t y) {
    PopupMenu menu;
    if (iconic) {
        menu.addItem(MenuId::OpenIconic, MenuTexts::text(kind_ == Kind::Notes ? "OpenNote" : "OpenLabel"));
        showMenu(menu, x, y);
        return;
    }
    menu.addItem(MenuId::Delete, MenuTexts::deleteItem(kind_));
    menu.addSeparator();
    menu.addItem(MenuId::BringToFront, MenuTexts::text("BringToFront"));
    menu.addItem(MenuId::SendToBack, MenuTexts::text("SendToBack"));
    menu.addSeparator();
    PopupMenu& properties = menu.addSubmenu(MenuTexts::properties(kind_));
    properties.addItem(MenuId::TextDialog, MenuTexts::text("TextMenu"));
    properties.addItem(MenuId::BackgroundColor, MenuTexts::text("Color"));
    properties.addItem(MenuId::FontDialog, MenuTexts::text("FontMenu"));
    properties.addItem(MenuId::FontBackgroundColor, MenuTexts::text("FontBackgroundColor"));
    menu.addSeparator();
    menu.addItem(MenuId::ViewIconic, MenuTexts::text("ViewIconic"));
    showMenu(menu, x, y);
}

// The dialog starts from the current font and text colour. On cancel nothing is changed and
// nothing is invalidated.
bool ATextBox::chooseFont() {
    SkFontRequest request{};
    request.font = font;
    request.color = textColor;
    request.flags = SK_FONT_SCREEN | SK_FONT_EFFECTS | SK_FONT_INIT_LOGFONT;
    if (!HostWindow::unowned().chooseFont(request))
        return false;
    font = request.font;
    // The last slot is forced to zero so the face name stays terminated even when the dialog fills
    // the whole field.
    font.faceName[SK_FACE_SIZE - 1] = 0;
    textColor = request.color;
    fontHandle = Font::create(font);
    Invalidate(0);
    return true;
}

// Ids not listed here are ignored.
void ATextBox::Command(int32_t id) {
    switch (id) {
    case MenuId::TextDialog:
        // Without a dialogs object the text command does nothing.
        if (state().dialogs)
            state().dialogs->text(*this);
        break;
    case MenuId::ViewIconic:
    case MenuId::OpenIconic:
        // The handles are inverted pixels of the old shape: they go before it changes.
        drawHandles();
        iconic = id == MenuId::ViewIconic ? 1 : 0;
        UpdateHandles();
        Invalidate(0);
        break;
    case MenuId::FontDialog:
        chooseFont();
        break;
    case MenuId::BackgroundColor: {
        // The font background follows only a real change, so an unchanged or cancelled colour
        // choice keeps a separately chosen font background.
        const COLORREF before = backColor;
        chooseBackColor();
        if (backColor != before)
            textBackColor = backColor;
        break;
    }
    case MenuId::FontBackgroundColor: {
        SkColorRequest request{};
        request.color = textBackColor;
        // The member array is handed to the dialog, so custom colours picked there are still
        // offered the next time.
        request.customColors = customColors.data();
        request.initWithColor = 1;
        if (HostWindow(state().window).chooseColor(request)) {
            textBackColor = request.color;
            Invalidate(0);
        }
        break;
    }
    default:
        break;
    }
}

namespace {

// Control characters would end the record line or its fields.
std::string cleanFace(const char* face) {
    // The length is bounded, so an unterminated face field is never read past its last character.
    // The loop turns every control character, BEL included, into a space.
    std::string f(face, strnlen(face, SK_FACE_SIZE - 1));
    for (char& c : f)
        if (static_cast<unsigned char>(c) < ' ')
            c = ' ';
    return f;
}

} // namespace

// The record holds the numeric fields, then BEL, the face, BEL and the stored text. The byte-sized
// font fields are widened to int32, and the three colours are written as hex.
std::string ATextBox::ToText() {
    std::string line = RecordFormats::write(kind_, {int32_t(iconic ? 1 : 0),
                                                    left,
                                                    top,
                                                    width,
                                                    height,
                                                    RecordFormats::Hex{backColor},
                                                    RecordFormats::Hex{textBackColor},
                                                    RecordFormats::Hex{textColor},
                                                    font.height,
                                                    font.width,
                                                    font.escapement,
                                                    font.orientation,
                                                    font.weight,
                                                    int32_t(font.italic),
                                                    int32_t(font.underline),
                                                    int32_t(font.strikeOut),
                                                    int32_t(font.charSet),
                                                    int32_t(font.outPrecision),
                                                    int32_t(font.clipPrecision),
                                                    int32_t(font.quality),
                                                    int32_t(font.pitchAndFamily)});
    // BEL separates the free-text parts. cleanFace has already turned any BEL in the face into a
    // space, so the face cannot split the record.
    line.push_back('\a');
    line.append(cleanFace(font.faceName));
    line.push_back('\a');
    line.append(storedText());
    return line;
}

// A body without a BEL is read entirely as numbers, and the face and text are left as they were.
void ATextBox::readBody(std::string_view body) {
    const size_t bel1 = body.find('\a');
    const std::string_view numbers = body.substr(0, bel1);
    // The flag and byte fields are seeded with their current values, so a field the reader leaves
    // alone keeps its present value.
    int32_t iconicFlag = iconic;
    int32_t bytes[8] = {font.italic,       font.underline,     font.strikeOut, font.charSet,
                        font.outPrecision, font.clipPrecision, font.quality,   font.pitchAndFamily};
    RecordFormats::read(
        kind_, numbers,
        {&iconicFlag,    &left,      &top,         &width,      &height,          &backColor,
         &textBackColor, &textColor, &font.height, &font.width, &font.escapement, &font.orientation,
         &font.weight,   &bytes[0],  &bytes[1],    &bytes[2],   &bytes[3],        &bytes[4],
         &bytes[5],      &bytes[6],  &bytes[7]});
    iconic = iconicFlag != 0 ? 1 : 0;
    uint8_t* fields[8] = {&font.italic,       &font.underline,     &font.strikeOut, &font.charSet,
                          &font.outPrecision, &font.clipPrecision, &font.quality,   &font.pitchAndFamily};
    // Each value is cut to 8 bits, so a stored 300 becomes 44.
    for (int i = 0; i < 8; ++i)
        *fields[i] = static_cast<uint8_t>(bytes[i]);
    if (bel1 != std::string_view::npos) {
        const std::string_view rest = body.substr(bel1 + 1);
        const size_t bel2 = rest.find('\a');
        // The face is cut to at most 31 characters. The zero fill clears what is left of the
        // previous face name.
        const std::string_view face = rest.substr(0, std::min<size_t>(bel2, maxFaceLength));
        std::memset(font.faceName, 0, sizeof font.faceName);
        std::memcpy(font.faceName, face.data(), face.size());
        // With no second BEL, the text is restored as empty.
        restoreText(bel2 == std::string_view::npos ? std::string_view() : rest.substr(bel2 + 1));
    }
    // The font and the iconic flag may both have changed, so the handle and the handles are
    // rebuilt.
    fontHandle = Font::create(font);
    UpdateHandles();
}

} // namespace skrivo
