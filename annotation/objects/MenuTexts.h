// The texts of the library's popup menus by key (from the text settings, over English defaults), and the
// menu command ids the menus carry.
#pragma once

#include "objects/Kind.h"

#include <string>
#include <string_view>

namespace skrivo {

namespace MenuId {
// 1 to 12 are the kind codes: "New ..." items that start creating an object of that kind.
constexpr int32_t TextDialog = 101;
constexpr int32_t ViewIconic = 122;
constexpr int32_t OpenIconic = 123;
constexpr int32_t Delete = 228;
constexpr int32_t FontDialog = 229;
constexpr int32_t ChangeStamp = 231;
constexpr int32_t LineDialog = 510;
constexpr int32_t FillDialog = 511;
constexpr int32_t ForegroundColor = 512;
constexpr int32_t BackgroundColor = 513;
constexpr int32_t BringToFront = 514;
constexpr int32_t SendToBack = 515;
constexpr int32_t FontBackgroundColor = 520;
constexpr int32_t EditShape = 521;
constexpr int32_t DeleteNode = 522;
constexpr int32_t AddNode = 523;
} // namespace MenuId

class MenuTexts {
public:
    // The text of a key of section "Menus" of the text settings; the key itself when it is unknown.
    static std::string text(std::string_view key);
    // The kind's name key ("Rectangle", ..., "RubberStamp"); empty for Kind::None.
    static std::string_view kindKey(Kind kind);
    // The kind's name, the title of its properties submenu and its delete item.
    static std::string kindName(Kind kind) { return text(kindKey(kind)); }
    static std::string properties(Kind kind) { return text(std::string(kindKey(kind)) + "Properties"); }
    static std::string deleteItem(Kind kind) { return text("Delete" + std::string(kindKey(kind))); }
};

} // namespace skrivo
