// The library's dialog templates (positions in dialog units, 8-point "MS Sans Serif") and the ids of their
// items, and the step every dialog takes at opening: captions and button texts from the text settings.
#pragma once

#include "platform/DialogItems.h"
#include "skrivo32/skrivo32_host.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace skrivo {

namespace DialogItem {
constexpr int32_t Ok = 1;
constexpr int32_t Cancel = 2;
// Line style and fill style.
constexpr int32_t PenStyleList = 201;
constexpr int32_t PenWidthEdit = 202;
constexpr int32_t ModeList = 203;
constexpr int32_t PatternList = 204;
constexpr int32_t LineStyleLabel = 240;
constexpr int32_t LineWidthLabel = 241;
constexpr int32_t ModeLabel = 242;
constexpr int32_t PatternsLabel = 243;
// Text.
constexpr int32_t TextEdit = 101;
constexpr int32_t FontButton = 102;
constexpr int32_t SaveButton = 103;
constexpr int32_t LoadButton = 104;
// Stamps.
constexpr int32_t StampList = 211;
constexpr int32_t CreateTextButton = 212;
constexpr int32_t CreateImageButton = 213;
constexpr int32_t StampNameEdit = 221;
constexpr int32_t StampTextEdit = 222; // text-stamp dialog; the stamp dialog's group box has the same id
constexpr int32_t StampTextGroup = 222;
constexpr int32_t TimeButton = 223;
constexpr int32_t DateButton = 224;
constexpr int32_t BrowseButton = 225;
constexpr int32_t ImagePathEdit = 226;
constexpr int32_t EditButton = 227;
constexpr int32_t DeleteButton = 228;
constexpr int32_t StampFontButton = 229;
constexpr int32_t StampPreview = 230;
constexpr int32_t StampNameLabel = 244;
constexpr int32_t StampTextLabel = 245;
constexpr int32_t ImageFileLabel = 246;
constexpr int32_t StampsLabel = 247;
} // namespace DialogItem

class DialogTemplates {
public:
    static const SkDialogTemplate& lineStyle();
    static const SkDialogTemplate& fillStyle();
    static const SkDialogTemplate& text();
    static const SkDialogTemplate& stamp();
    static const SkDialogTemplate& textStamp();
    static const SkDialogTemplate& imageStamp();

    // Sets the caption item texts from section "Dialogs": (item id, key) pairs.
    static void applyTexts(DialogItems& items, std::initializer_list<std::pair<int32_t, const char*>> texts);
};

} // namespace skrivo
