// The ten slots of annotation sets.
#include "service/SetTable.h"

namespace skrivo {

bool SetTable::open(int32_t key, HWND window, int32_t callbackArgument, AnnotationSet::Callback callback,
                    std::string stampLibraryPath) {
    for (Slot& slot : slots_) {
        if (slot.set)
            continue;
        slot.set =
            std::make_unique<AnnotationSet>(window, callbackArgument, callback, std::move(stampLibraryPath));
        slot.key = key;
        return true;
    }
    return false;
}

AnnotationSet* SetTable::find(int32_t key) {
    for (Slot& slot : slots_)
        if (slot.set && slot.key == key)
            return slot.set.get();
    return nullptr;
}

void SetTable::close(int32_t key) {
    for (Slot& slot : slots_) {
        if (slot.set && slot.key == key) {
            // Out of the slot first, so a host called back during destruction finds no half-destroyed set.
            std::unique_ptr<AnnotationSet> set = std::move(slot.set);
            set.reset();
            return;
        }
    }
}

void SetTable::closeAll() {
    for (Slot& slot : slots_)
        slot.set.reset();
}

SetTable& SetTable::instance() {
    // Never destroyed: a host may exit with sets still open, and destroying them then would call into its
    // windows, which are gone by that time (and into parts of the library already torn down). The process's
    // end reclaims the memory; nothing of a set needs writing out.
    static SetTable* table = new SetTable;
    return *table;
}

} // namespace skrivo
