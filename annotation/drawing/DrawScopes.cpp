// The redirection of burns onto another context, kept per thread: the library is used from one thread at a
// time, but a redirection must never leak into another thread's burn.
#include "drawing/DrawScopes.h"

namespace skrivo {

namespace {

struct Redirect {
    const Bitmap* bitmap = nullptr;
    DeviceContext* dc = nullptr;
};
thread_local Redirect redirect;

} // namespace

DrawScopes::BurnRedirect::BurnRedirect(const Bitmap& bitmap, DeviceContext& dc)
    : previousBitmap_(redirect.bitmap), previousDc_(redirect.dc) {
    redirect = Redirect{&bitmap, &dc};
}

DrawScopes::BurnRedirect::~BurnRedirect() {
    redirect = Redirect{previousBitmap_, previousDc_};
}

DeviceContext* DrawScopes::redirectedBurn(const Bitmap& bitmap) {
    return redirect.bitmap == &bitmap ? redirect.dc : nullptr;
}

} // namespace skrivo
