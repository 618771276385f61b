// The C handle types of the host header, completed so that the C++ classes behind them can derive from them.
#pragma once

#include "skrivo32/skrivo32_host.h"

struct SkDeviceContext {
protected:
    SkDeviceContext() = default;
    ~SkDeviceContext() = default;
};

struct SkBitmap {
protected:
    SkBitmap() = default;
    ~SkBitmap() = default;
};
