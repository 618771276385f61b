// The library's side of a host window, with a defined answer for every call when there is no window.
#include "platform/HostWindow.h"

#include "platform/PopupMenu.h"
#include "platform/ProblemReport.h"

#include <atomic>
#include <exception>
#include <string>

namespace skrivo {

namespace {

// The application host, shared across threads through an atomic; unowned() wraps it.
std::atomic<HWND> appHost{nullptr};

// Carries the DialogFunction through the host's void* param. It lives on runDialog's stack, so it
// is valid only during that call.
struct FunctionProc {
    const HostWindow::DialogFunction* function;
};

// The host calls this from its own frames: no exception may pass through them. A dialog whose procedure
// failed is closed as cancelled, so that its caller goes on instead of waiting on a dialog that cannot work.
int32_t trampoline(HDLG dialog, int32_t message, int32_t itemId, int32_t notify, void* param) noexcept {
    auto* f = static_cast<FunctionProc*>(param);
    // DialogItems holds only the handle, so wrapping it for each message costs nothing.
    DialogItems items(dialog);
    try {
        return (*f->function)(items, message, itemId, notify);
    } catch (const std::exception& e) {
        ProblemReport::report(std::string("A dialog was closed after an error: ") + e.what());
    } catch (...) {
        ProblemReport::report("A dialog was closed after an error");
    }
    // Ending the dialog is guarded as well, because a throw here would also cross the host's
    // frames.
    try {
        items.end(SK_IDCANCEL);
    } catch (...) {
    }
    return 1;
}

} // namespace

void HostWindow::setApplicationHost(HWND window) {
    appHost.store(window);
}
HWND HostWindow::applicationHost() {
    return appHost.load();
}
// owned_ false is passed to the host as 0 by every request shown through this window.
HostWindow HostWindow::unowned() {
    return HostWindow(appHost.load(), false);
}

// The window's own handle wins. Otherwise the owner of ownerDialog shows the request, and with
// neither, each caller falls back to its default answer.
HWND HostWindow::shower(HDLG ownerDialog) const {
    if (w_)
        return w_;
    return ownerDialog ? ownerDialog->owner : nullptr;
}

SIZE HostWindow::clientSize() const {
    SIZE s{0, 0};
    if (w_ && w_->clientSize)
        w_->clientSize(w_->user, &s.cx, &s.cy);
    return s;
}

// Falls back to the client size when the host gives no window size.
SIZE HostWindow::windowSize() const {
    if (w_ && w_->windowSize) {
        SIZE s{0, 0};
        w_->windowSize(w_->user, &s.cx, &s.cy);
        return s;
    }
    return clientSize();
}

RECT HostWindow::clientRect() const {
    const SIZE s = clientSize();
    return RECT{0, 0, s.cx, s.cy};
}

void HostWindow::invalidate(const RECT& r, bool erase) const {
    if (w_ && w_->invalidate)
        w_->invalidate(w_->user, &r, erase ? 1 : 0);
}

void HostWindow::invalidateAll(bool erase) const {
    // A null rectangle stands for the whole window in the host's invalidate.
    if (w_ && w_->invalidate)
        w_->invalidate(w_->user, nullptr, erase ? 1 : 0);
}

POINT HostWindow::clientToScreen(POINT p) const {
    if (w_ && w_->clientToScreen)
        w_->clientToScreen(w_->user, &p);
    return p;
}

void HostWindow::clipCursor(const RECT* screenRect) const {
    if (w_ && w_->clipCursor)
        w_->clipCursor(w_->user, screenRect);
}

// Answers 0 when there is no window or menu function.
int32_t HostWindow::trackPopupMenu(const PopupMenu& menu, POINT screen) const {
    if (!w_ || !w_->trackPopupMenu)
        return 0;
    return w_->trackPopupMenu(w_->user, menu.view(), screen.x, screen.y);
}

// The answer when no window can show a message box: OK for OK-only boxes, No for yes/no boxes,
// Cancel otherwise. So a yes/no question asked with no host is declined.
int32_t HostWindow::defaultAnswer(uint32_t style) {
    switch (style & SK_MB_BUTTONS) {
    case SK_MB_OK:
        return SK_IDOK;
    case SK_MB_YESNO:
        return SK_IDNO;
    default:
        return SK_IDCANCEL;
    }
}

int32_t HostWindow::messageBox(std::string_view text, std::string_view title, uint32_t style,
                               HDLG ownerDialog) const {
    const HWND w = shower(ownerDialog);
    if (!w || !w->messageBox)
        return defaultAnswer(style);
    return w->messageBox(w->user, ownerDialog, owned_ ? 1 : 0, std::string(text).c_str(),
                         std::string(title).c_str(), style);
}

int32_t HostWindow::runDialog(const SkDialogTemplate& dialogTemplate, SkDialogProc proc, void* param,
                              HDLG ownerDialog) const {
    const HWND w = shower(ownerDialog);
    // Without a window, a run function or a procedure, the dialog counts as cancelled.
    if (!w || !w->runDialog || !proc)
        return SK_IDCANCEL;
    return w->runDialog(w->user, ownerDialog, &dialogTemplate, proc, param);
}

int32_t HostWindow::runDialog(const SkDialogTemplate& dialogTemplate, const DialogFunction& function,
                              HDLG ownerDialog) const {
    // The trampoline turns the host's C callback into calls of function, finding it through p.
    FunctionProc p{&function};
    return runDialog(dialogTemplate, &trampoline, &p, ownerDialog);
}

bool HostWindow::chooseColor(SkColorRequest& request, HDLG ownerDialog) const {
    const HWND w = shower(ownerDialog);
    return w && w->chooseColor && w->chooseColor(w->user, ownerDialog, owned_ ? 1 : 0, &request) != 0;
}

bool HostWindow::chooseFont(SkFontRequest& request, HDLG ownerDialog) const {
    const HWND w = shower(ownerDialog);
    return w && w->chooseFont && w->chooseFont(w->user, ownerDialog, owned_ ? 1 : 0, &request) != 0;
}

bool HostWindow::openFile(SkFileRequest& request, HDLG ownerDialog) const {
    const HWND w = shower(ownerDialog);
    // Without a destination buffer (a file pointer and a positive fileSize) the host is never
    // called and the answer is false.
    return w && w->openFile && request.file && request.fileSize > 0 &&
           w->openFile(w->user, ownerDialog, owned_ ? 1 : 0, &request) != 0;
}

bool HostWindow::saveFile(SkFileRequest& request, HDLG ownerDialog) const {
    const HWND w = shower(ownerDialog);
    return w && w->saveFile && request.file && request.fileSize > 0 &&
           w->saveFile(w->user, ownerDialog, owned_ ? 1 : 0, &request) != 0;
}

} // namespace skrivo
