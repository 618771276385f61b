// The menu texts: the kind keys and the texts of section "Menus" of the text settings.
#include "objects/MenuTexts.h"

#include "objects/TextSettings.h"

#include <array>

namespace skrivo {

namespace {

struct KindName {
    Kind kind;
    const char* key;
};

constexpr std::array<KindName, kindCount> kindNames{{
    {Kind::Rectangle, "Rectangle"},
    {Kind::Hilite, "Hilite"},
    {Kind::Line, "Line"},
    {Kind::Pointer, "Pointer"},
    {Kind::Ellipse, "Ellipse"},
    {Kind::Polyline, "Polyline"},
    {Kind::Freehand, "Freehand"},
    {Kind::Polygon, "Polygon"},
    {Kind::Image, "Image"},
    {Kind::Label, "Label"},
    {Kind::Notes, "Notes"},
    {Kind::Stamp, "RubberStamp"},
}};

} // namespace

std::string_view MenuTexts::kindKey(Kind kind) {
    for (const KindName& k : kindNames)
        if (k.kind == kind)
            return k.key;
    return {};
}

std::string MenuTexts::text(std::string_view key) {
    return TextSettings::menu(key);
}

} // namespace skrivo
