// A device context obtained from a host window for one drawing, released at scope end.
#pragma once

#include "platform/DeviceContext.h"

namespace skrivo {

class WindowDC {
public:
    // Without a window (or when the host gives no context) dc() is an inert context that draws nothing.
    explicit WindowDC(HWND window);
    ~WindowDC();
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;

    DeviceContext& dc() { return DeviceContext::from(handle_); }
    HDC handle() const { return handle_; }
    bool isWindow() const { return handle_ != nullptr; }

private:
    HWND window_;
    HDC handle_ = nullptr;
};

} // namespace skrivo
