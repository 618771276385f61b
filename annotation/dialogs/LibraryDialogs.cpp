// The library's own dialogs, as the kinds see them.
#include "dialogs/LibraryDialogs.h"

#include "dialogs/StampDialogs.h"
#include "dialogs/StyleDialogs.h"
#include "dialogs/TextDialog.h"

namespace skrivo {

// Each override forwards straight to a static dialog function, so these dialogs keep no state
// between calls.
void LibraryDialogs::lineStyle(AObject& object) const {
    StyleDialogs::lineStyle(object);
}

void LibraryDialogs::fillStyle(AObject& object) const {
    StyleDialogs::fillStyle(object);
}

void LibraryDialogs::text(ATextBox& object) const {
    TextDialog::run(object);
}

// True only when the user chose a stamp, which target then holds.
bool LibraryDialogs::chooseStamp(HWND window, const std::string& libraryPath, StampEntry& target) const {
    return StampDialogs::choose(window, libraryPath, target);
}

} // namespace skrivo
