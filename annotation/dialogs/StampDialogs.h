// The three stamp dialogs: the stamp dialog that chooses a stamp from the library (and creates, edits and
// deletes library entries), and the text-stamp and image-stamp dialogs that edit one entry.
//
// The library holds at most 100 stamps: with 100 in it, OK in a dialog for a new entry stores nothing and
// says so ("The stamp library is full."); editing an existing entry still works.
#pragma once

#include "objects/StampEntry.h"
#include "objects/StampLibrary.h"
#include "skrivo32/skrivo32_host.h"

#include <string>

namespace skrivo {

class StampDialogs {
public:
    // The stamp dialog (owned by window) on the library file: true when a stamp was chosen, which target
    // then holds, with its date and time fields filled in; the library is then written back.
    static bool choose(HWND window, const std::string& libraryPath, StampEntry& target);
    // The entry dialogs, owned by window and shown over ownerDialog. index -1 adds a new entry at the end.
    // True when the library changed.
    static bool textStamp(HWND window, HDLG ownerDialog, StampLibrary& library, int32_t index);
    static bool imageStamp(HWND window, HDLG ownerDialog, StampLibrary& library, int32_t index);
};

} // namespace skrivo
