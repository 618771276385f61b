// The text dialog of labels and notes.
#include "dialogs/TextDialog.h"

#include "dialogs/DialogTemplates.h"
#include "objects/ATextBox.h"
#include "platform/HostWindow.h"
#include "platform/InputFile.h"

#include <array>
#include <cstdio>
#include <fstream>

namespace skrivo {

namespace {

using namespace DialogItem;

// Three description and pattern pairs, matching the filter count of 3 in fileRequest.
constexpr const char* textFilters[] = {"Text Files (*.TXT)", "*.txt", "ASCII Files (*.ASC)", "*.asc",
                                       "All Files (*.*)",    "*.*"};
// Size of every file-name buffer here. It also sizes the error message, with 64 bytes to spare for
// the format text.
constexpr int32_t fileNameSize = 260;
// Far more than a note is ever given.
constexpr size_t maxTextFileBytes = 16 * 1024 * 1024;

// The request points into the caller's array, which must outlive the chooser call. The array
// starts as the pattern "*.txt" and receives the chosen path.
SkFileRequest fileRequest(std::array<char, fileNameSize>& name, uint32_t flags) {
    std::snprintf(name.data(), name.size(), "*.txt");
    SkFileRequest r{};
    r.filters = textFilters;
    r.filterCount = 3;
    r.filterIndex = 1;
    r.file = name.data();
    r.fileSize = fileNameSize;
    r.defaultExt = "txt";
    r.flags = flags;
    return r;
}

// An empty path is reported as "UNTITLED". snprintf cuts a message that would not fit the buffer.
void fileError(const HostWindow& window, const char* format, const std::string& path) {
    char message[fileNameSize + 64];
    std::snprintf(message, sizeof message, format, path.empty() ? "UNTITLED" : path.c_str());
    window.messageBox(message, "Error", SK_MB_OK | SK_MB_ICONWARNING);
}

// Cancelling the chooser does nothing. Otherwise the edit's text is written byte for byte,
// replacing any existing file.
void saveToFile(const HostWindow& window, DialogItems& items) {
    std::array<char, fileNameSize> name{};
    SkFileRequest request = fileRequest(name, SK_FILE_OVERWRITE_PROMPT);
    if (!window.saveFile(request, items.handle()))
        return;
    const std::string path = name.data();
    const std::string text = items.text(TextEdit);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A stream that failed to open also lands here. The flush checks that the buffered bytes
    // reached the file before success is assumed.
    if (!out || !out.flush())
        fileError(window, "Could not write file %s", path);
}

// Cancelling the chooser does nothing. Otherwise the file, up to maxTextFileBytes, replaces the
// edit's whole text.
void loadFromFile(const HostWindow& window, DialogItems& items) {
    std::array<char, fileNameSize> name{};
    SkFileRequest request = fileRequest(name, SK_FILE_HIDE_READ_ONLY | SK_FILE_CREATE_PROMPT);
    if (!window.openFile(request, items.handle()))
        return;
    const std::string path = name.data();
    // A folder, a device or a huge file is a file that cannot be read, said as such.
    const InputFile::Result file = InputFile::read(path, maxTextFileBytes);
    // On a failed read the edit keeps its text and only the error is shown.
    if (!file.read()) {
        fileError(window, "Could not read file %s!", path);
        return;
    }
    // Only the edit changes here; the object gets the text only through OK.
    items.setText(TextEdit, file.text);
}

} // namespace

// Save and Load act only on the edit and leave the dialog open. Only OK writes the text back to
// the object; Cancel and close discard edits.
void TextDialog::run(ATextBox& object) {
    const HostWindow window(object.state().window);
    window.runDialog(DialogTemplates::text(),
                     [&](DialogItems& items, int32_t message, int32_t id, int32_t) -> int32_t {
                         if (message == SK_DLG_INIT) {
                             DialogTemplates::applyTexts(items, {{0, "Text"},
                                                                 {Ok, "OK"},
                                                                 {Cancel, "Cancel"},
                                                                 {FontButton, "Font"},
                                                                 {SaveButton, "SaveToFile"},
                                                                 {LoadButton, "LoadFromFile"}});
                             items.setText(TextEdit, object.GetText());
                             items.setFont(TextEdit, object.font);
                             return 1;
                         }
                         if (message == SK_DLG_CLOSE) {
                             items.end(SK_IDCANCEL);
                             return 1;
                         }
                         if (message != SK_DLG_COMMAND)
                             return 0;
                         switch (id) {
                         case Ok: {
                             // The text is read before the dialog is ended. The object then gets
                             // it, and Invalidate(0) is called on it.
                             const std::string text = items.text(TextEdit);
                             items.end(SK_IDOK);
                             object.SetText(text);
                             object.Invalidate(0);
                             return 1;
                         }
                         case Cancel:
                             items.end(SK_IDCANCEL);
                             return 1;
                         case FontButton:
                             // The edit shows the object's font again only when chooseFont reports
                             // a change.
                             if (object.chooseFont())
                                 items.setFont(TextEdit, object.font);
                             return 1;
                         case SaveButton:
                             saveToFile(window, items);
                             return 1;
                         case LoadButton:
                             loadFromFile(window, items);
                             return 1;
                         default:
                             return 0;
                         }
                     });
}

} // namespace skrivo
