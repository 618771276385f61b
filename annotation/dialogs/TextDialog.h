// The text dialog of labels and notes: edits the object's text, changes its font, and saves the text to or
// loads it from a file.
#pragma once

namespace skrivo {

class ATextBox;

class TextDialog {
public:
    // OK replaces the object's text with the edit's and invalidates it; Cancel changes nothing (a font
    // chosen meanwhile stays).
    static void run(ATextBox& object);
};

} // namespace skrivo
