// The line-style and fill-style dialogs of the shape kinds: they show the object's pen or fill and hand the
// choice to its set-pen or set-fill operation.
#pragma once

#include <cstdint>

namespace skrivo {

class AObject;

class StyleDialogs {
public:
    // Pen style (list 201: Solid ... NULL) and width (edit 202). OK applies, Cancel closes.
    static void lineStyle(AObject& object);
    // Mode (list 203: Transparent, Opaque) and pattern (list 204). OK applies, Cancel closes.
    static void fillStyle(AObject& object);

    // The hatch of each pattern list entry, in list order ("Solid" is no hatch).
    static constexpr int32_t patternHatches[7] = {100, 3, 4, 5, 2, 0, 1};
};

} // namespace skrivo
