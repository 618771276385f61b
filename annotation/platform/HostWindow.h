// The library's side of a host window: client area, invalidation, device contexts, popup menus, message
// boxes, modal dialogs and the common choosers, each with a defined answer when there is no window.
//
// A null window is allowed everywhere: nothing is drawn, invalidations are dropped, message boxes answer OK
// (OK-only boxes), Cancel (OK/Cancel) or No (Yes/No), and dialogs and choosers answer Cancel, all without
// showing anything. Unowned message boxes and choosers go to the application host (setApplicationHost).
#pragma once

#include "platform/DialogItems.h"
#include "platform/GdiTypes.h"

#include <functional>
#include <string_view>

namespace skrivo {

class PopupMenu;

class HostWindow {
public:
    explicit HostWindow(HWND window) : w_(window) {}
    // The application host for the library's message boxes and choosers that have no owner.
    static HostWindow unowned();
    static void setApplicationHost(HWND window);
    static HWND applicationHost();

    HWND handle() const { return w_; }
    bool isWindow() const { return w_ != nullptr; }

    // Client size; 0 x 0 without a window.
    SIZE clientSize() const;
    // Size of the whole window (the client size when the host does not tell it); 0 x 0 without a window.
    SIZE windowSize() const;
    RECT clientRect() const;
    void invalidate(const RECT& r, bool erase) const;
    void invalidateAll(bool erase) const;
    POINT clientToScreen(POINT p) const;
    // Confines the cursor to a screen rectangle; null releases it.
    void clipCursor(const RECT* screenRect) const;

    // The chosen id (0 when dismissed). The host delivers it to MenuMsg itself; callers ignore it.
    int32_t trackPopupMenu(const PopupMenu& menu, POINT screen) const;
    int32_t messageBox(std::string_view text, std::string_view title, uint32_t style,
                       HDLG ownerDialog = nullptr) const;

    using DialogFunction =
        std::function<int32_t(DialogItems& items, int32_t message, int32_t id, int32_t notify)>;
    int32_t runDialog(const SkDialogTemplate& dialogTemplate, SkDialogProc proc, void* param,
                      HDLG ownerDialog = nullptr) const;
    int32_t runDialog(const SkDialogTemplate& dialogTemplate, const DialogFunction& function,
                      HDLG ownerDialog = nullptr) const;

    // True for OK; the request then holds the answer.
    bool chooseColor(SkColorRequest& request, HDLG ownerDialog = nullptr) const;
    bool chooseFont(SkFontRequest& request, HDLG ownerDialog = nullptr) const;
    bool openFile(SkFileRequest& request, HDLG ownerDialog = nullptr) const;
    bool saveFile(SkFileRequest& request, HDLG ownerDialog = nullptr) const;

    // The answer of a message box nobody shows.
    static int32_t defaultAnswer(uint32_t style);

private:
    HostWindow(HWND window, bool owned) : w_(window), owned_(owned) {}
    // The window that shows something owned by ownerDialog (its owner when this wrapper has none).
    HWND shower(HDLG ownerDialog) const;

    HWND w_;
    bool owned_ = true;
};

} // namespace skrivo
