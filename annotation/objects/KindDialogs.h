// The dialogs the kinds open from their menus and when a stamp is placed. The dialogs read and change the
// kinds, so they are a layer above them; the kinds reach them only through this interface, which their set
// hands them in the view state.
#pragma once

#include "skrivo32/skrivo32_host.h"

#include <string>

namespace skrivo {

class AObject;
class ATextBox;
struct StampEntry;

class KindDialogs {
public:
    virtual ~KindDialogs() = default;
    // The line-style and fill-style dialogs: the choice goes to the object's set-pen or set-fill operation.
    virtual void lineStyle(AObject& object) const = 0;
    virtual void fillStyle(AObject& object) const = 0;
    // The text dialog of labels and notes.
    virtual void text(ATextBox& object) const = 0;
    // The stamp dialog on the library file: true when a stamp was chosen, which target then holds.
    virtual bool chooseStamp(HWND window, const std::string& libraryPath, StampEntry& target) const = 0;
};

} // namespace skrivo
