// Saves a device context's state (pen, brush, font, modes, colours, clip, position) and restores it at scope
// end.
#pragma once

#include "platform/DeviceContext.h"

namespace skrivo {

class SavedDCState {
public:
    explicit SavedDCState(DeviceContext& dc) : dc_(dc), level_(dc.saveState()) {}
    ~SavedDCState() { dc_.restoreState(level_); }
    SavedDCState(const SavedDCState&) = delete;
    SavedDCState& operator=(const SavedDCState&) = delete;

private:
    DeviceContext& dc_;
    int32_t level_;
};

} // namespace skrivo
