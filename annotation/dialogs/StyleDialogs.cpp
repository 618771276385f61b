// The line-style and fill-style dialogs.
#include "dialogs/StyleDialogs.h"

#include "dialogs/DialogTemplates.h"
#include "objects/AObject.h"
#include "platform/HostWindow.h"

namespace skrivo {

namespace {

using namespace DialogItem;

// The list is filled in this order, so a list position equals the pen style number: 0 is "Solid"
// and 5 is "NULL".
constexpr const char* penStyleNames[] = {"Solid", "Dash", "Dot", "Dash-Dot", "Dash-Dot-Dot", "NULL"};
constexpr const char* patternNames[] = {
    "Solid", "Backward Diagonal", "Cross", "Diagonal Cross", "Forward Diagonal", "Horizontal", "Vertical"};

} // namespace

void StyleDialogs::lineStyle(AObject& object) {
    const HostWindow window(object.state().window);
    window.runDialog(DialogTemplates::lineStyle(),
                     [&](DialogItems& items, int32_t message, int32_t id, int32_t) -> int32_t {
                         if (message == SK_DLG_INIT) {
                             DialogTemplates::applyTexts(items, {{0, "LineDiag"},
                                                                 {LineWidthLabel, "LineWidth"},
                                                                 {LineStyleLabel, "LineStyle"},
                                                                 {Ok, "OK"},
                                                                 {Cancel, "Cancel"}});
                             for (const char* name : penStyleNames)
                                 items.listAdd(PenStyleList, name);
                             const int32_t style = object.penStyle;
                             // A style outside 1 to 5 shows as Solid. For example, penStyle 7
                             // selects position 0, and OK then writes style 0.
                             items.setSelection(PenStyleList, style >= 1 && style <= 5 ? style : 0);
                             // The width is shown unsigned, so a negative penWidth such as -1
                             // appears as 4294967295. On OK, that value is above 0x7FFFFFFF and
                             // becomes 0.
                             items.setUnsignedNumber(PenWidthEdit, static_cast<uint32_t>(object.penWidth));
                             return 1;
                         }
                         if (message == SK_DLG_COMMAND && id == Ok) {
                             const int32_t selected = items.selection(PenStyleList);
                             // A width beyond the 32-bit signed range is no width anyone drew with.
                             const uint32_t width = items.unsignedNumber(PenWidthEdit);
                             // For example, an entry of 3000000000 gives width 0, while 2147483647
                             // is kept as it is.
                             const int32_t w = width > 0x7FFFFFFFu ? 0 : static_cast<int32_t>(width);
                             items.end(SK_IDOK);
                             // With no list selection the style falls back to 0.
                             object.setPen(selected < 0 ? 0 : selected, w);
                             return 1;
                         }
                         if ((message == SK_DLG_COMMAND && id == Cancel) || message == SK_DLG_CLOSE) {
                             items.end(SK_IDCANCEL);
                             return 1;
                         }
                         return 0;
                     });
}

void StyleDialogs::fillStyle(AObject& object) {
    const HostWindow window(object.state().window);
    window.runDialog(DialogTemplates::fillStyle(),
                     [&](DialogItems& items, int32_t message, int32_t id, int32_t) -> int32_t {
                         if (message == SK_DLG_INIT) {
                             DialogTemplates::applyTexts(items, {{0, "Fill"},
                                                                 {ModeLabel, "Mode"},
                                                                 {PatternsLabel, "Patterns"},
                                                                 {Ok, "OK"},
                                                                 {Cancel, "Cancel"}});
                             items.listAdd(ModeList, "Transparent");
                             items.listAdd(ModeList, "Opaque");
                             // Only backMode 2 shows as Opaque. On OK, Opaque writes 2 and
                             // Transparent writes 1, so any other stored mode becomes 1.
                             items.setSelection(ModeList, object.backMode == 2 ? 1 : 0);
                             int32_t selected = 0;
                             // The selection is the last pattern whose hatch matches the object's.
                             // With no match it stays 0, which is "Solid".
                             for (int32_t i = 0; i < 7; ++i) {
                                 items.listAdd(PatternList, patternNames[i]);
                                 if (patternHatches[i] == object.hatch)
                                     selected = i;
                             }
                             items.setSelection(PatternList, selected);
                             return 1;
                         }
                         if (message == SK_DLG_COMMAND && id == Ok) {
                             const int32_t mode = items.selection(ModeList) == 1 ? 2 : 1;
                             const int32_t p = items.selection(PatternList);
                             // With no valid selection the hatch falls back to AObject::noHatch.
                             const int32_t hatch = p >= 0 && p < 7 ? patternHatches[p] : AObject::noHatch;
                             items.end(SK_IDOK);
                             object.setFill(mode, hatch);
                             return 1;
                         }
                         // Cancel and close end the dialog without touching the object's pen or
                         // fill.
                         if ((message == SK_DLG_COMMAND && id == Cancel) || message == SK_DLG_CLOSE) {
                             items.end(SK_IDCANCEL);
                             return 1;
                         }
                         return 0;
                     });
}

} // namespace skrivo
