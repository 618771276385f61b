// The ten slots of annotation sets, each under the host's key. The first in-use slot with an equal key is
// the set of that key.
#pragma once

#include "service/AnnotationSet.h"

#include <array>
#include <memory>

namespace skrivo {

class SetTable {
public:
    static constexpr size_t slotCount = 10;

    // Opens a set in the first free slot (the key is not checked for an existing set: lookups then find the
    // first); false when every slot is in use.
    bool open(int32_t key, HWND window, int32_t callbackArgument, AnnotationSet::Callback callback,
              std::string stampLibraryPath);
    AnnotationSet* find(int32_t key);
    // Destroys the set and frees its slot.
    void close(int32_t key);
    void closeAll();

    // The table of the library.
    static SetTable& instance();

private:
    struct Slot {
        int32_t key = 0;
        std::unique_ptr<AnnotationSet> set; // in use while set
    };
    std::array<Slot, slotCount> slots_;
};

} // namespace skrivo
