// The stamp dialog and the two stamp-entry dialogs.
#include "dialogs/StampDialogs.h"

#include "dialogs/DialogTemplates.h"
#include "objects/DateFields.h"
#include "platform/HostWindow.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace skrivo {

namespace {

using namespace DialogItem;

// Seven description and pattern pairs, which is why the Browse request below passes a filter count
// of 7.
constexpr const char* pictureFilters[] = {"bmp",   "*.bmp", "jpeg",  "*.jpg", "gif",   "*.gif", "pcx",
                                          "*.pcx", "png",   "*.png", "tiff",  "*.tif", "pcd",   "*.pcd"};

// Each byte goes through unsigned char before std::toupper, since a negative char value is outside
// what toupper accepts.
std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Stores a dialog's result into the edited entry or a new one at the end; false when nothing was stored.
bool store(const HostWindow& window, HDLG dialog, StampLibrary& library, int32_t index, StampEntry entry) {
    if (index >= 0 && index < static_cast<int32_t>(library.entries.size())) {
        library.entries[size_t(index)] = std::move(entry);
        return true;
    }
    if (library.full()) {
        window.messageBox("The stamp library is full.", "Rubber Stamp", SK_MB_OK | SK_MB_ICONWARNING, dialog);
        return false;
    }
    library.entries.push_back(std::move(entry));
    return true;
}

// The Cancel button and a close message both end the dialog with SK_IDCANCEL. True tells the
// caller the message was handled, so it returns 1.
bool endOnCancel(DialogItems& items, int32_t message, int32_t id) {
    if ((message == SK_DLG_COMMAND && id == Cancel) || message == SK_DLG_CLOSE) {
        items.end(SK_IDCANCEL);
        return true;
    }
    return false;
}

} // namespace

bool StampDialogs::textStamp(HWND owner, HDLG ownerDialog, StampLibrary& library, int32_t index) {
    const HostWindow window(owner);
    const bool editing = index >= 0 && index < static_cast<int32_t>(library.entries.size());
    // The font and color live in locals that the Font button may change any number of times. They
    // reach the library only through OK, so Cancel discards them. A new entry starts from
    // StampEntry::newTextStampFont and color 0.
    LOGFONT font = editing ? library.entries[size_t(index)].font : StampEntry::newTextStampFont();
    COLORREF color = editing ? library.entries[size_t(index)].color : 0;
    bool changed = false;
    window.runDialog(
        DialogTemplates::textStamp(),
        [&](DialogItems& items, int32_t message, int32_t id, int32_t) -> int32_t {
            if (message == SK_DLG_INIT) {
                DialogTemplates::applyTexts(items, {{0, "CreateTextRubberStamp"},
                                                    {StampNameLabel, "StampName"},
                                                    {StampTextLabel, "StampText"},
                                                    {StampFontButton, "Font"},
                                                    {TimeButton, "Time"},
                                                    {DateButton, "Date"},
                                                    {Ok, "OK"},
                                                    {Cancel, "Cancel"}});
                // A new entry starts with empty edits; an edited one shows its stored name and
                // text.
                if (editing) {
                    items.setText(StampNameEdit, library.entries[size_t(index)].name);
                    items.setText(StampTextEdit, library.entries[size_t(index)].text);
                }
                return 1;
            }
            if (endOnCancel(items, message, id))
                return 1;
            if (message != SK_DLG_COMMAND)
                return 0;
            switch (id) {
            case TimeButton:
            // The current text is cut to maxText and then "%T" or "%D" is appended. These codes
            // stay literal in the entry, and DateFields::fill expands them only when the stamp is
            // chosen.
            case DateButton:
                items.setText(StampTextEdit, items.text(StampTextEdit).substr(0, StampEntry::maxText) +
                                                 (id == TimeButton ? "%T" : "%D"));
                return 1;
            case StampFontButton: {
                // The request starts zeroed. SK_FONT_INIT_LOGFONT makes the chooser open on the
                // current font and color.
                SkFontRequest request{};
                request.font = font;
                request.color = color;
                request.flags = SK_FONT_SCREEN | SK_FONT_EFFECTS | SK_FONT_INIT_LOGFONT;
                if (window.chooseFont(request, items.handle())) {
                    font = request.font;
                    // The last byte of the face name is forced to zero, so the name stays
                    // terminated even if the chooser filled the whole array.
                    font.faceName[SK_FACE_SIZE - 1] = 0;
                    color = request.color;
                }
                return 1;
            }
            // OK always closes with SK_IDOK. An empty name or text stores nothing, so the function
            // then returns false although the user pressed OK.
            case Ok: {
                StampEntry e;
                e.type = StampEntry::textStamp;
                e.name = upper(StampLibrary::fieldText(items.text(StampNameEdit), StampEntry::maxName));
                e.text = StampLibrary::fieldText(items.text(StampTextEdit), StampEntry::maxText);
                e.font = font;
                e.color = color;
                if (!e.name.empty() && !e.text.empty())
                    changed = store(window, items.handle(), library, index, std::move(e));
                items.end(SK_IDOK);
                return 1;
            }
            default:
                return 0;
            }
        },
        ownerDialog);
    return changed;
}

bool StampDialogs::imageStamp(HWND owner, HDLG ownerDialog, StampLibrary& library, int32_t index) {
    const HostWindow window(owner);
    const bool editing = index >= 0 && index < static_cast<int32_t>(library.entries.size());
    bool changed = false;
    window.runDialog(
        DialogTemplates::imageStamp(),
        [&](DialogItems& items, int32_t message, int32_t id, int32_t) -> int32_t {
            if (message == SK_DLG_INIT) {
                DialogTemplates::applyTexts(items, {{0, "CreateImageStamp"},
                                                    {StampNameLabel, "StampName"},
                                                    {ImageFileLabel, "ImageStampFile"},
                                                    {BrowseButton, "Browse"},
                                                    {Ok, "OK"},
                                                    {Cancel, "Cancel"}});
                if (editing) {
                    items.setText(StampNameEdit, library.entries[size_t(index)].name);
                    items.setText(ImagePathEdit, library.entries[size_t(index)].text);
                }
                return 1;
            }
            if (endOnCancel(items, message, id))
                return 1;
            if (message != SK_DLG_COMMAND)
                return 0;
            if (id == BrowseButton) {
                // The buffer starts as the pattern "*.bmp" and receives the chosen path when
                // openFile succeeds. fileSize tells the chooser the buffer's capacity.
                std::array<char, 260> file{};
                std::snprintf(file.data(), file.size(), "*.bmp");
                SkFileRequest request{};
                request.filters = pictureFilters;
                request.filterCount = 7;
                request.filterIndex = 1;
                request.file = file.data();
                request.fileSize = static_cast<int32_t>(file.size());
                request.defaultExt = "BMP";
                if (window.openFile(request, items.handle()))
                    items.setText(ImagePathEdit, file.data());
                return 1;
            }
            // An image entry keeps its file path in text and carries no font or color of its own.
            if (id == Ok) {
                StampEntry e;
                e.type = StampEntry::imageStamp;
                e.name = upper(StampLibrary::fieldText(items.text(StampNameEdit), StampEntry::maxName));
                e.text = StampLibrary::fieldText(items.text(ImagePathEdit), StampEntry::maxText);
                if (!e.name.empty() && !e.text.empty())
                    changed = store(window, items.handle(), library, index, std::move(e));
                items.end(SK_IDOK);
                return 1;
            }
            return 0;
        },
        ownerDialog);
    return changed;
}

bool StampDialogs::choose(HWND owner, const std::string& libraryPath, StampEntry& target) {
    const HostWindow window(owner);
    // The library is a local loaded at init, so each call starts from the file on disk. Changes
    // made while the dialog is open reach the file only through library.save when a stamp is
    // chosen.
    StampLibrary library;
    // Set while an entry dialog runs nested inside this handler, so the handler can ignore create
    // and edit commands that arrive meanwhile.
    bool entryDialogOpen = false;
    bool chosen = false;
    // The list is sorted, so the position listAdd returns is not the library index. The library
    // index is therefore kept as the item's data. A negative position means no item was added, and
    // no data is set.
    auto addToList = [&](DialogItems& items, int32_t index) {
        const int32_t at = items.listAdd(StampList, library.entries[size_t(index)].name);
        if (at >= 0)
            items.setData(StampList, at, index);
    };
    // Maps the selected list item back to its library index through the item data. It returns -1
    // when nothing is selected or the data falls outside the library. It can also report the list
    // position, which deletion and editing need.
    auto selectedEntry = [&](DialogItems& items, int32_t* listIndex = nullptr) -> int32_t {
        const int32_t sel = items.selection(StampList);
        if (listIndex)
            *listIndex = sel;
        if (sel < 0)
            return -1;
        const auto index = static_cast<int32_t>(items.data(StampList, sel));
        return index >= 0 && index < static_cast<int32_t>(library.entries.size()) ? index : -1;
    };
    window.runDialog(
        DialogTemplates::stamp(),
        [&](DialogItems& items, int32_t message, int32_t id, int32_t notify) -> int32_t {
            if (message == SK_DLG_INIT) {
                DialogTemplates::applyTexts(items, {{0, "RubberStampProperties"},
                                                    {StampsLabel, "Stamps"},
                                                    {StampTextGroup, "StampText"},
                                                    {CreateTextButton, "CreateText"},
                                                    {CreateImageButton, "CreateImage"},
                                                    {DeleteButton, "Delete"},
                                                    {EditButton, "Edit"},
                                                    {Ok, "OK"}});
                library = StampLibrary::load(libraryPath);
                for (int32_t i = 0; i < static_cast<int32_t>(library.entries.size()); ++i)
                    addToList(items, i);
                return 1;
            }
            if (message == SK_DLG_CLOSE)
                return 1; // closes only with a chosen stamp
            if (message != SK_DLG_COMMAND)
                return 0;
            // A double click on the list chooses just like OK. With nothing selected, nothing
            // happens and the dialog stays open.
            const bool choosing = id == Ok || (id == StampList && notify == SK_NOTIFY_DOUBLE_CLICKED);
            if (choosing) {
                const int32_t index = selectedEntry(items);
                if (index < 0)
                    return 1;
                const StampEntry& e = library.entries[size_t(index)];
                // The copy takes the entry as stored; only a text stamp then has its date and time
                // codes filled in and cut back to maxText.
                target = e;
                if (e.type == StampEntry::textStamp)
                    target.text = DateFields::fill(e.text).substr(0, StampEntry::maxText);
                library.save(libraryPath);
                chosen = true;
                items.end(SK_IDOK);
                return 1;
            }
            // The preview shows the stored text, so date and time codes appear unexpanded.
            if (id == StampList && notify == SK_NOTIFY_SELECTION_CHANGED) {
                const int32_t index = selectedEntry(items);
                items.setText(StampPreview, index < 0 ? std::string() : library.entries[size_t(index)].text);
                return 1;
            }
            // The entry is marked deleted, not erased from the vector, because erasing would shift
            // later library indices and break the indices stored as data in other list items.
            if (id == DeleteButton) {
                int32_t listIndex = -1;
                const int32_t index = selectedEntry(items, &listIndex);
                if (index < 0)
                    return 1;
                char text[160];
                std::snprintf(text, sizeof text, "Stamp '%s' is about to be deleted.  Are you sure?",
                              library.entries[size_t(index)].name.c_str());
                if (window.messageBox(text, "Rubber Stamp", SK_MB_YESNO | SK_MB_ICONQUESTION,
                                      items.handle()) == SK_IDYES) {
                    items.listDelete(StampList, listIndex);
                    library.entries[size_t(index)].type = StampEntry::deleted;
                }
                return 1;
            }
            // Only create and edit are blocked here; choosing, selection changes and deletion
            // above are still handled.
            if (entryDialogOpen)
                return 1; // one entry dialog at a time
            if (id == CreateTextButton || id == CreateImageButton) {
                entryDialogOpen = true;
                // added alone does not show where the entry went. The size check confirms that
                // store appended, so the new entry is the last one.
                const size_t before = library.entries.size();
                const bool added = id == CreateTextButton ? textStamp(owner, items.handle(), library, -1)
                                                          : imageStamp(owner, items.handle(), library, -1);
                entryDialogOpen = false;
                if (added && library.entries.size() > before)
                    addToList(items, static_cast<int32_t>(library.entries.size() - 1));
                return 1;
            }
            // The list item is removed before the entry dialog and re-added after it, because the
            // name may change and the sorted list must place it anew. It is re-added even after
            // Cancel. The index stays valid because store replaces an edited entry in place.
            if (id == EditButton) {
                int32_t listIndex = -1;
                const int32_t index = selectedEntry(items, &listIndex);
                if (index < 0)
                    return 1;
                items.listDelete(StampList, listIndex);
                entryDialogOpen = true;
                if (library.entries[size_t(index)].type == StampEntry::imageStamp)
                    imageStamp(owner, items.handle(), library, index);
                else
                    textStamp(owner, items.handle(), library, index);
                entryDialogOpen = false;
                addToList(items, index);
                items.focus(StampList);
                return 1;
            }
            return 0;
        });
    return chosen;
}

} // namespace skrivo
