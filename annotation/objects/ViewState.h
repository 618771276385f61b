// What the objects of one annotation set read from their set: the host window, the view, the clip rectangle
// that all window drawing of the set is confined to, the stamp library the stamps are completed from, and
// the dialogs the kinds open. The set owns it; objects keep a reference.
#pragma once

#include "objects/ViewTransform.h"
#include "skrivo32/skrivo32_host.h"

#include <memory>
#include <string>

namespace skrivo {

class KindDialogs;
class StampLibrary;

struct ViewState {
    HWND window = nullptr;
    ViewTransform view;
    // Window-relative; rebuilt by every DrawAnnotation. Until the first one nothing limits drawing beyond
    // the target itself.
    RECT clip{0, 0, 1 << 30, 1 << 30};
    std::string stampLibraryPath;
    // While a page text is read: the stamp library read once for all the page's stamps (null otherwise: a
    // stamp then reads the file itself).
    std::shared_ptr<const StampLibrary> pageStampLibrary;
    // Null: the kinds open no dialog (a stamp being placed then gets the default stamp).
    const KindDialogs* dialogs = nullptr;
};

} // namespace skrivo
