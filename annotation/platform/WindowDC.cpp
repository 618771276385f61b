// A device context obtained from a host window for one drawing, released at scope end.
#include "platform/WindowDC.h"

namespace skrivo {

WindowDC::WindowDC(HWND window) : window_(window) {
    if (window_ && window_->getDC)
        handle_ = window_->getDC(window_->user);
}

WindowDC::~WindowDC() {
    if (handle_ && window_->releaseDC)
        window_->releaseDC(window_->user, handle_);
}

} // namespace skrivo
