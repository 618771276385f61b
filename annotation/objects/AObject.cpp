// The base of every annotation kind: shared commands, handles and geometry.
#include "objects/AObject.h"

#include "objects/MenuTexts.h"
#include "platform/HostWindow.h"
#include "platform/PopupMenu.h"

#include <cmath>

namespace skrivo {

// The dialog opens on the current colour and is given this object's own 16-entry custom colour
// array; a false return (cancel) leaves both the colour and the screen untouched.
bool AObject::chooseColor(COLORREF& color) {
    SkColorRequest request{};
    request.color = color;
    request.customColors = customColors.data();
    request.initWithColor = 1;
    if (!HostWindow(state_.window).chooseColor(request))
        return false;
    // The handles are inverted pixels: they go before the object changes under them.
    drawHandles();
    color = request.color;
    // A margin of 0 is enough because only the colour changed, not the area the object covers.
    Invalidate(0);
    return true;
}

void AObject::chooseForeColor() {
    chooseColor(foreColor);
}

void AObject::chooseBackColor() {
    chooseColor(backColor);
}

// Handles are inverted away while the old width still defines them, then rebuilt from the new pen.
// For example, width 5 to 1 invalidates with a margin of 7 to clear the wider outline; a wider pen
// needs no margin because the new bounds already cover the old ones.
void AObject::setPen(int32_t style, int32_t width) {
    if (style == penStyle && width == penWidth)
        return;
    drawHandles();
    const int32_t oldWidth = penWidth;
    penStyle = style;
    penWidth = width;
    UpdateHandles();
    UpdateBounds();
    // A thinner outline leaves the old, wider one on screen unless the margin covers it.
    Invalidate(width < oldWidth ? oldWidth + 2 : 0);
}

// Neither value moves the handles, so they are not erased or rebuilt here; only a repaint follows.
void AObject::setFill(int32_t mode, int32_t hatchStyle) {
    if (mode == backMode && hatchStyle == hatch)
        return;
    backMode = mode;
    hatch = hatchStyle;
    Invalidate(0);
}

// Handle rectangles are kept in image coordinates; each corner is converted to window pixels
// first. For example, window left 100 and right 110 give a centre of 105 and a square from 100 to
// 110.
RECT AObject::handleSquare(int32_t i) const {
    const RECT& h = handles[static_cast<size_t>(i)];
    const int32_t l = view().windowX(h.left), t = view().windowY(h.top);
    const int32_t r = view().windowX(h.right), b = view().windowY(h.bottom);
    // The difference is taken in 64 bits so that extreme window coordinates cannot overflow before
    // halving.
    const int64_t cx = l + (int64_t(r) - l) / 2, cy = t + (int64_t(b) - t) / 2;
    return RECT{clampToInt(cx - 5), clampToInt(cy - 5), clampToInt(cx + 5), clampToInt(cy + 5)};
}

// invertRect flips pixels, so calling this twice leaves the window as it was; callers pair the
// calls around every geometry change. The loop never goes past the 4 stored handles, whatever
// handleCount says.
void AObject::drawHandles(DeviceContext* dc) const {
    onWindow(dc, [&](DeviceContext& target) {
        target.selectBrush(Brush::solid(0));
        for (int32_t i = 0; i < handleCount && i < 4; ++i)
            target.invertRect(handleSquare(i));
    });
}

int32_t AObject::handleAt(int32_t x, int32_t y) const {
    for (int32_t i = 0; i < handleCount && i < 4; ++i) {
        const RECT s = handleSquare(i);
        // The left bound is widened to 64 bits; the comparisons include every edge, so a point on
        // the right or bottom edge still counts.
        if (x >= int64_t(s.left) && x <= s.right && y >= s.top && y <= s.bottom)
            return i + 1;
    }
    return 0;
}

// Q's projection length q along PQ comes from the law of cosines on the sides l, a and b, and d is
// the distance to the line. For example, P (0,0), Q (10,0) and mouse (5,3) give q 5 and d 3, so
// the foot is (5,0). The mouse (13,0) gives d 0 but a foot at x 13, which lies past Q.
bool AObject::segmentHit(int32_t px, int32_t py, int32_t qx, int32_t qy, int32_t mouseX, int32_t mouseY,
                         int32_t tolerance, Foot* foot) const {
    const ViewTransform& v = view();
    const double Px = truncToInt((px - v.originX) * v.scale), Py = truncToInt((py - v.originY) * v.scale);
    const double Qx = truncToInt((qx - v.originX) * v.scale), Qy = truncToInt((qy - v.originY) * v.scale);
    const double Mx = double(mouseX) - v.offsetX, My = double(mouseY) - v.offsetY;
    double l = std::hypot(Qx - Px, Qy - Py);
    // A zero-length segment uses l 1 so nothing divides by zero; its foot then lands on P and only
    // the distance decides.
    if (l == 0)
        l = 1;
    const double a = std::hypot(Mx - Px, My - Py);
    const double b = std::hypot(Qx - Mx, Qy - My);
    const double q = (l * l + a * a - b * b) / (2 * l);
    const double radicand = a * a - q * q;
    // Rounding can push a² − q² slightly below zero for points on the line; it is treated as
    // distance 0.
    const double d = radicand < 0 ? 0 : std::sqrt(radicand);
    if (foot)
        *foot = Foot{Px + q / l * (Qx - Px), Py + q / l * (Qy - Py)};
    if (truncToInt(d) > tolerance)
        return false;
    // Besides lying close to the line, the foot must fall inside the box spanned by P and Q, which
    // rejects points beyond either end.
    const int32_t fx = truncToInt(Px + q / l * (Qx - Px)), fy = truncToInt(Py + q / l * (Qy - Py));
    return fx >= std::min(Px, Qx) && fx <= std::max(Px, Qx) && fy >= std::min(Py, Qy) &&
           fy <= std::max(Py, Qy);
}

void AObject::showMenu(const PopupMenu& menu, int32_t x, int32_t y) const {
    const HostWindow window(state_.window);
    // The menu is positioned in screen coordinates, so the client point is converted first.
    window.trackPopupMenu(menu, window.clientToScreen(POINT{x, y}));
}

void AObject::showContextMenu(Kind kind, int32_t x, int32_t y, std::initializer_list<MenuEntry> properties,
                              bool editShape) const {
    PopupMenu menu;
    if (editShape) {
        menu.addItem(MenuId::EditShape, MenuTexts::text("EditShape"));
        menu.addSeparator();
    }
    // Only the Delete text depends on the kind; the other items are shared keys looked up in
    // MenuTexts.
    menu.addItem(MenuId::Delete, MenuTexts::deleteItem(kind));
    menu.addSeparator();
    menu.addItem(MenuId::BringToFront, MenuTexts::text("BringToFront"));
    menu.addItem(MenuId::SendToBack, MenuTexts::text("SendToBack"));
    menu.addSeparator();
    PopupMenu& submenu = menu.addSubmenu(MenuTexts::properties(kind));
    for (const MenuEntry& entry : properties)
        submenu.addItem(entry.id, MenuTexts::text(entry.key));
    showMenu(menu, x, y);
}

void AObject::invalidateWindowRect(const RECT& r, bool erase) const {
    HostWindow(state_.window).invalidate(r, erase);
}

} // namespace skrivo
