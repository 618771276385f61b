// The rubber stamp.
#include "objects/AStamp.h"

#include "drawing/PictureBlit.h"
#include "objects/DateFields.h"
#include "objects/KindDialogs.h"
#include "objects/MenuTexts.h"
#include "objects/RecordFormat.h"
#include "objects/StampLibrary.h"
#include "platform/HostWindow.h"
#include "platform/PopupMenu.h"

#include <algorithm>
#include <memory>

namespace skrivo {

namespace {

// With keepName, an existing non-empty name survives. Otherwise the name also becomes "DEFAULT".
void makeDefault(StampEntry& e, bool keepName) {
    e.type = StampEntry::textStamp;
    e.font = StampEntry::defaultFont();
    e.color = 0;
    if (!keepName || e.name.empty())
        e.name = "DEFAULT";
    e.text = "DEFAULT";
}

} // namespace

AStamp::AStamp(const ViewState& state) : ARectangle(state) {
    entry.type = StampEntry::textStamp;
    entry.font = StampEntry::defaultFont();
}

std::unique_ptr<AStamp> AStamp::fromBody(const ViewState& state, std::string_view body) {
    auto s = std::make_unique<AStamp>(state);
    // The body is the position fields, BEL, the stamp name, BEL, then the text as placed. The name
    // is cut to maxName and the text to maxText.
    const size_t bel1 = body.find('\a');
    RecordFormats::read(Kind::Stamp, body.substr(0, bel1), {&s->left, &s->top});
    std::string storedText;
    if (bel1 != std::string_view::npos) {
        const std::string_view rest = body.substr(bel1 + 1);
        const size_t bel2 = rest.find('\a');
        s->entry.name = std::string(rest.substr(0, std::min(bel2, StampEntry::maxName)));
        if (bel2 != std::string_view::npos)
            storedText = std::string(rest.substr(bel2 + 1, StampEntry::maxText));
    }
    std::shared_ptr<const StampLibrary> library = state.pageStampLibrary;
    // The page's shared library is preferred. Without one, the library is loaded from the path for
    // this stamp alone.
    if (!library)
        library = std::make_shared<const StampLibrary>(StampLibrary::load(state.stampLibraryPath));
    if (const auto found = library->find(s->entry.name)) {
        // A stamp found in the library takes its type and text from there. Only a text stamp also
        // takes font and colour. For an image stamp, the text is what size loads the picture from.
        s->entry.type = found->type;
        s->entry.text = found->text;
        if (found->type == StampEntry::textStamp) {
            s->entry.font = found->font;
            s->entry.color = found->color;
            // A date stamp keeps the date of the day it was placed.
            s->entry.text = storedText.empty() ? DateFields::fill(found->text).substr(0, StampEntry::maxText)
                                               : storedText;
        }
    } else if (!storedText.empty()) {
        // Placed where the library held the stamp: the text as it was placed is the stamp now, in the
        // default font and colour, under its own name, so that saving it again loses nothing.
        makeDefault(s->entry, true);
        s->entry.text = storedText;
    } else {
        makeDefault(s->entry, true);
    }
    // The size is set before the handles, since the handles are placed from width and height.
    s->size();
    s->UpdateHandles();
    return s;
}

void AStamp::size() {
    if (entry.type == StampEntry::imageStamp) {
        // The readers are bound again on each call. If binding fails, a message box is shown, and
        // the stamp falls through to text below.
        readers_ = ImageReaders::bind();
        readersReady = readers_ ? 1 : 0;
        if (!readers_)
            HostWindow::unowned().messageBox("Initialization Graph Lib", "Error", SK_MB_OK);
        picture = Picture{};
        if (readers_) {
            picture = readers_->load(entry.text);
        }
        if (picture) {
            // An image stamp's size is the picture's own pixel size. Its position comes from the
            // record or the creation drag.
            width = picture.bitmap->width();
            height = picture.bitmap->height();
            return;
        }
        // No picture: the path itself, as a text stamp.
        entry.type = StampEntry::textStamp;
        entry.font = StampEntry::defaultFont();
        entry.color = 0;
    }
    // A text stamp's size is the extent of its text in its font, measured on a memory context.
    auto dc = DeviceContext::createMemory();
    dc->selectFont(Font::create(entry.font));
    const SIZE extent = dc->textExtent(entry.text);
    width = extent.cx;
    height = extent.cy;
}

void AStamp::Draw(DeviceContext* dc) {
    const ViewTransform& v = view();
    const int32_t l = v.windowX(left), t = v.windowY(top);
    // One unit is added to each scaled size, matching the +1 of the bitmap path.
    const int32_t w = truncToInt(width * v.scale + 1), h = truncToInt(height * v.scale + 1);
    onWindow(dc, [&](DeviceContext& target) {
        if (entry.type == StampEntry::imageStamp) {
            if (picture)
                PictureBlit::stretch(target, *picture.bitmap, picture.palette.get(), l, t, w, h);
            return;
        }
        LOGFONT f = entry.font;
        // Font height and width are scaled with the view, so the text keeps its size relative to
        // the image at any zoom.
        f.height = v.scaled(f.height);
        f.width = v.scaled(f.width);
        target.setRop2(RasterOp::CopyPen);
        target.selectFont(Font::create(f));
        target.setTextColor(entry.color);
        target.setBkMode(BackgroundMode::Transparent);
        RECT r{l, t, clampToInt(int64_t(l) + w), clampToInt(int64_t(t) + h)};
        target.drawText(entry.text, r, DT_SingleLine | DT_Center | DT_VCenter);
    });
}

void AStamp::DrawOnBitmap(Bitmap& bitmap) {
    onBitmap(bitmap, [&](DeviceContext& dc) {
        if (entry.type == StampEntry::imageStamp) {
            if (picture)
                PictureBlit::stretch(dc, *picture.bitmap, picture.palette.get(), left, top,
                                     clampToInt(int64_t(width) + 1), clampToInt(int64_t(height) + 1));
            return;
        }
        dc.selectFont(Font::create(entry.font));
        // On a one-bit bitmap, the text is drawn in colour 0 whatever the stamp's colour.
        dc.setTextColor(dc.bitsPerPixel() > 1 ? entry.color : 0);
        RECT r{left, top, clampToInt(int64_t(left) + width + 1), clampToInt(int64_t(top) + height + 1)};
        dc.drawText(entry.text, r, DT_SingleLine | DT_Center | DT_VCenter);
    });
}

void AStamp::EndCreate(int32_t x, int32_t y) {
    const ViewTransform& v = view();
    // The rubber band goes; the drag gives the position only.
    DrawRubberBand(v.offsetX + left, v.offsetY + top, truncToInt(v.offsetX + x0), truncToInt(v.offsetY + y0));
    const double startX = left, startY = top, endX = double(x) - v.offsetX, endY = double(y) - v.offsetY;
    // Only the upper-left end of the drag is used. The size comes from the chosen stamp.
    left = truncToInt(v.originX + std::min(startX, endX) / v.scale);
    top = truncToInt(v.originY + std::min(startY, endY) / v.scale);
    // When no stamp is chosen, the name is also reset.
    if (!state().dialogs || !state().dialogs->chooseStamp(state().window, state().stampLibraryPath, entry))
        makeDefault(entry, false); // a host that cannot show the dialog gets the default stamp
    size();
    UpdateHandles();
}

void AStamp::ContextMenu(int32_t x, int32_t y) {
    PopupMenu menu;
    menu.addItem(MenuId::Delete, MenuTexts::deleteItem(Kind::Stamp));
    menu.addSeparator();
    menu.addItem(MenuId::BringToFront, MenuTexts::text("BringToFront"));
    menu.addItem(MenuId::SendToBack, MenuTexts::text("SendToBack"));
    menu.addSeparator();
    menu.addItem(MenuId::ChangeStamp, MenuTexts::text("ChangeStamp"));
    showMenu(menu, x, y);
}

void AStamp::Command(int32_t id) {
    // Delete and ordering are not handled here.
    if (id != MenuId::ChangeStamp)
        return;
    drawHandles();
    if (state().dialogs)
        state().dialogs->chooseStamp(state().window, state().stampLibraryPath, entry);
    size();
    UpdateHandles();
    // The whole window is repainted, since the new stamp's size may differ from the old one.
    HostWindow(state().window).invalidateAll(true);
}

std::string AStamp::ToText() {
    // The layout is the one fromBody reads, with name and text limited to the same maxima.
    std::string line = RecordFormats::write(Kind::Stamp, {left, top});
    line.push_back('\a');
    line.append(StampLibrary::fieldText(entry.name, StampEntry::maxName));
    line.push_back('\a');
    line.append(StampLibrary::fieldText(entry.text, StampEntry::maxText));
    return line;
}

} // namespace skrivo
