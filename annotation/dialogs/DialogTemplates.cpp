// The library's dialog templates.
#include "dialogs/DialogTemplates.h"

#include "objects/TextSettings.h"

namespace skrivo {

namespace {

using namespace DialogItem;

constexpr const char* face = "MS Sans Serif";

// Each entry gives the item id, its kind, its starting text, x, y, width, height and extra style
// flags. Empty texts belong to edits and lists, which the dialog code fills at init. Labels,
// buttons and captions are overwritten there by applyTexts, so the texts given here show only
// where a dialog leaves an item out of its applyTexts list.
constexpr SkDialogItem lineItems[] = {
    {Ok, SK_ITEM_DEFAULT_BUTTON, "OK", 186, 6, 50, 14, 0},
    {Cancel, SK_ITEM_BUTTON, "Cancel", 186, 26, 50, 14, 0},
    {PenStyleList, SK_ITEM_DROP_DOWN_LIST, "", 52, 26, 96, 213, 0},
    {LineStyleLabel, SK_ITEM_LABEL, "Line Style", 4, 30, 48, 8, 0},
    {PenWidthEdit, SK_ITEM_EDIT, "", 52, 4, 32, 14, SK_ITEM_BORDER},
    {LineWidthLabel, SK_ITEM_LABEL, "Line Width", 4, 9, 44, 8, 0},
};

constexpr SkDialogItem fillItems[] = {
    {Ok, SK_ITEM_DEFAULT_BUTTON, "OK", 186, 6, 50, 14, 0},
    {Cancel, SK_ITEM_BUTTON, "Cancel", 186, 26, 50, 14, 0},
    {ModeLabel, SK_ITEM_LABEL, "Mode", 4, 9, 40, 9, 0},
    {ModeList, SK_ITEM_DROP_DOWN_LIST, "", 44, 4, 88, 213, 0},
    {PatternsLabel, SK_ITEM_LABEL, "Patterns", 4, 26, 40, 9, 0},
    {PatternList, SK_ITEM_DROP_DOWN_LIST, "", 44, 26, 88, 213, 0},
};

// The text edit is multi-line, bordered and scrolls vertically. It fills the left part of the
// dialog, and the OK, Cancel and Font buttons sit to its right at x 186.
constexpr SkDialogItem textItems[] = {
    {TextEdit, SK_ITEM_EDIT, "", 8, 4, 172, 90,
     SK_ITEM_MULTILINE | SK_ITEM_VSCROLL | SK_ITEM_BORDER | SK_ITEM_WANT_RETURN},
    {Ok, SK_ITEM_DEFAULT_BUTTON, "OK", 186, 6, 50, 14, 0},
    {Cancel, SK_ITEM_BUTTON, "Cancel", 186, 24, 50, 14, 0},
    {FontButton, SK_ITEM_BUTTON, "Font", 186, 43, 50, 15, 0},
    {SaveButton, SK_ITEM_BUTTON, "Save to File", 80, 108, 68, 14, 0},
    {LoadButton, SK_ITEM_BUTTON, "Load From File", 8, 108, 64, 14, 0},
};

// The stamp dialog has no Cancel item. Its template also carries SK_DIALOG_NO_CLOSE, and
// StampDialogs::choose ignores close messages, so the dialog ends only by choosing a stamp. The
// stamp list is sorted, so its order differs from library order.
constexpr SkDialogItem stampItems[] = {
    {Ok, SK_ITEM_DEFAULT_BUTTON, "OK", 132, 136, 50, 14, 0},
    {StampsLabel, SK_ITEM_LABEL, "Stamps", 8, 2, 104, 10, 0},
    {CreateTextButton, SK_ITEM_BUTTON, "Create Text...", 120, 13, 60, 14, 0},
    {CreateImageButton, SK_ITEM_BUTTON, "Create Image...", 120, 31, 60, 14, 0},
    {DeleteButton, SK_ITEM_BUTTON, "Delete...", 120, 50, 60, 14, 0},
    {EditButton, SK_ITEM_BUTTON, "Edit...", 120, 68, 60, 14, 0},
    {StampTextGroup, SK_ITEM_GROUP_BOX, "Stamp Text:", 8, 98, 172, 32, 0},
    {StampList, SK_ITEM_LIST_BOX, "", 6, 13, 107, 76, SK_ITEM_SORTED | SK_ITEM_NOTIFY | SK_ITEM_VSCROLL},
    {StampPreview, SK_ITEM_EDIT, "", 13, 108, 163, 13, SK_ITEM_READ_ONLY},
};

// The name edit carries SK_ITEM_UPPERCASE, and the OK handler also uppercases the name, so stored
// names are uppercase either way.
constexpr SkDialogItem textStampItems[] = {
    {Ok, SK_ITEM_DEFAULT_BUTTON, "OK", 96, 88, 50, 14, 0},
    {Cancel, SK_ITEM_BUTTON, "Cancel", 148, 88, 50, 14, 0},
    {StampNameLabel, SK_ITEM_LABEL, "Stamp name:", 4, 8, 68, 8, 0},
    {StampNameEdit, SK_ITEM_EDIT, "", 4, 17, 112, 13, SK_ITEM_UPPERCASE | SK_ITEM_BORDER},
    {StampTextLabel, SK_ITEM_LABEL, "Stamp text:", 4, 36, 64, 10, 0},
    {StampTextEdit, SK_ITEM_EDIT, "", 4, 47, 194, 14, SK_ITEM_BORDER},
    {TimeButton, SK_ITEM_BUTTON, "Time", 56, 64, 52, 14, 0},
    {DateButton, SK_ITEM_BUTTON, "Date", 4, 64, 50, 14, 0},
    {StampFontButton, SK_ITEM_BUTTON, "Font ...", 148, 64, 50, 14, 0},
};

// The etched line has id -1; no dialog code addresses it.
constexpr SkDialogItem imageStampItems[] = {
    {Ok, SK_ITEM_DEFAULT_BUTTON, "OK", 24, 96, 50, 14, 0},
    {Cancel, SK_ITEM_BUTTON, "Cancel", 100, 96, 50, 14, 0},
    {StampNameLabel, SK_ITEM_LABEL, "Stamp Name", 4, 4, 68, 12, 0},
    {StampNameEdit, SK_ITEM_EDIT, "", 4, 16, 124, 12, SK_ITEM_UPPERCASE | SK_ITEM_BORDER},
    {ImageFileLabel, SK_ITEM_LABEL, "Image Stamp File", 4, 44, 80, 9, 0},
    {ImagePathEdit, SK_ITEM_EDIT, "", 4, 60, 168, 12, SK_ITEM_BORDER},
    {BrowseButton, SK_ITEM_BUTTON, "Browse...", 120, 40, 50, 14, 0},
    {-1, SK_ITEM_ETCHED_LINE, "", 8, 86, 160, 1, 0},
};

// N is deduced from the array reference, so the item count stored in the template always matches
// the array it points to.
template <size_t N>
constexpr SkDialogTemplate make(const char* name, const char* caption, int16_t x, int16_t y, int16_t w,
                                int16_t h, uint32_t style, const SkDialogItem (&items)[N]) {
    // The template keeps a pointer to the namespace-scope item array and to face, so both outlive
    // every template. The 8 is the point size of the dialog font.
    return SkDialogTemplate{name, caption, x, y, w, h, style, face, 8, items, static_cast<int32_t>(N)};
}

// Every template is a constexpr namespace-scope object, so the references the accessors below
// return stay valid for the whole program.
constexpr SkDialogTemplate lineTemplate = make("LINESTYLE", "Line", 50, 50, 240, 47, 0, lineItems);
constexpr SkDialogTemplate fillTemplate = make("FILLSTYLE", "Fill", 50, 50, 240, 51, 0, fillItems);
constexpr SkDialogTemplate textTemplate = make("DIALOGTEXT", "Text", 0, 0, 244, 131, 0, textItems);
// Only the stamp template combines centring with SK_DIALOG_NO_CLOSE; the two entry dialogs opened
// over it are centred but keep their close box.
constexpr SkDialogTemplate stampTemplate = make("STAMP", "Rubber Stamp Properties", 0, 2, 189, 154,
                                                SK_DIALOG_CENTERED | SK_DIALOG_NO_CLOSE, stampItems);
constexpr SkDialogTemplate textStampTemplate =
    make("TEXTSTAMP", "Create Text Rubber Stamp", 0, 0, 209, 108, SK_DIALOG_CENTERED, textStampItems);
constexpr SkDialogTemplate imageStampTemplate =
    make("IMAGESTAMP", "Create Image Stamp", 0, 0, 175, 120, SK_DIALOG_CENTERED, imageStampItems);

} // namespace

// Each accessor returns a reference to its constant template, so callers share one object per
// dialog.
const SkDialogTemplate& DialogTemplates::lineStyle() {
    return lineTemplate;
}
const SkDialogTemplate& DialogTemplates::fillStyle() {
    return fillTemplate;
}
const SkDialogTemplate& DialogTemplates::text() {
    return textTemplate;
}
const SkDialogTemplate& DialogTemplates::stamp() {
    return stampTemplate;
}
const SkDialogTemplate& DialogTemplates::textStamp() {
    return textStampTemplate;
}
const SkDialogTemplate& DialogTemplates::imageStamp() {
    return imageStampTemplate;
}

// Callers pair id 0 with the key of the dialog's own title, and each other id with a label or
// button key. Each text comes from TextSettings::dialog in the "Dialogs" section.
void DialogTemplates::applyTexts(DialogItems& items,
                                 std::initializer_list<std::pair<int32_t, const char*>> texts) {
    // Pairs are applied in the order given; nothing checks for a repeated id, and a repeated id
    // takes its last text.
    for (const auto& [id, key] : texts)
        items.setText(id, TextSettings::dialog(key));
}

} // namespace skrivo
