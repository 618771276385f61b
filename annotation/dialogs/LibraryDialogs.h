// The library's own dialogs, as the kinds see them: what a set hands its kinds to open.
#pragma once

#include "objects/KindDialogs.h"

namespace skrivo {

class LibraryDialogs final : public KindDialogs {
public:
    void lineStyle(AObject& object) const override;
    void fillStyle(AObject& object) const override;
    void text(ATextBox& object) const override;
    bool chooseStamp(HWND window, const std::string& libraryPath, StampEntry& target) const override;
};

} // namespace skrivo
