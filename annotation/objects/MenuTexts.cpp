// The menu texts with their built-in English defaults.
#include "objects/MenuTexts.h"

#include <array>
#include <utility>

namespace skrivo {

namespace {

struct KindName {
    Kind kind;
    const char* key;
    const char* text;
};

constexpr std::array<KindName, kindCount> kindNames{{
    {Kind::Rectangle, "Rectangle", "Rectangle"},
    {Kind::Hilite, "Hilite", "Hilite"},
    {Kind::Line, "Line", "Line"},
    {Kind::Pointer, "Pointer", "Pointer"},
    {Kind::Ellipse, "Ellipse", "Ellipse"},
    {Kind::Polyline, "Polyline", "Polyline"},
    {Kind::Freehand, "Freehand", "Freehand"},
    {Kind::Polygon, "Polygon", "Polygon"},
    {Kind::Image, "Image", "Image"},
    {Kind::Label, "Label", "Label"},
    {Kind::Notes, "Notes", "Notes"},
    {Kind::Stamp, "RubberStamp", "Rubber Stamp"},
}};

constexpr std::pair<const char*, const char*> commandTexts[] = {
    {"New", "New ..."},
    {"BringToFront", "Bring To Front"},
    {"SendToBack", "Send To Back"},
    {"EditShape", "Edit Shape"},
    {"LineMenu", "Line ..."},
    {"Fill", "Fill ..."},
    {"ForegroundColor", "Foreground Color ..."},
    {"BackgroundColor", "Background Color ..."},
    {"Picture", "Picture"},
    {"Color", "Color ..."},
    {"FontBackgroundColor", "Font Background Color ..."},
    {"TextMenu", "Text ..."},
    {"FontMenu", "Font ..."},
    {"ViewIconic", "View Iconic"},
    {"OpenLabel", "Open Label"},
    {"OpenNote", "Open Note"},
    {"ChangeStamp", "Change Stamp ..."},
    {"DeleteNode", "Delete Node"},
    {"AddNode", "Add Node"},
};

} // namespace

std::string_view MenuTexts::kindKey(Kind kind) {
    for (const KindName& k : kindNames)
        if (k.kind == kind)
            return k.key;
    return {};
}

std::string MenuTexts::text(std::string_view key) {
    for (const auto& [k, t] : commandTexts)
        if (key == k)
            return t;
    // Kind names, "<kind>Properties" and "Delete<kind>" follow from the kind's default name.
    for (const KindName& k : kindNames) {
        const std::string_view name = k.key;
        if (key == name)
            return k.text;
        if (key.size() == name.size() + 10 && key.substr(0, name.size()) == name &&
            key.substr(name.size()) == "Properties")
            return std::string(k.text) + " Properties";
        if (key.size() == name.size() + 6 && key.substr(0, 6) == "Delete" && key.substr(6) == name)
            return "Delete " + std::string(k.text);
    }
    return std::string(key);
}

} // namespace skrivo
