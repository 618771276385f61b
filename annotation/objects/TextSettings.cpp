// The menu and dialog texts: one table of every key with its default, overlaid by the settings file.
#include "objects/TextSettings.h"

#include "platform/ProfileFile.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace skrivo {

namespace {

// One key with its default text.
struct Entry {
    const char* key;
    const char* text;
};

// Section "Menus": the kind names (creation menu), their delete items and properties submenu titles, then
// the command items.
constexpr Entry menuDefaults[] = {
    {"Rectangle", "Rectangle"},
    {"DeleteRectangle", "Delete Rectangle"},
    {"RectangleProperties", "Rectangle Properties"},
    {"Hilite", "Hilite"},
    {"DeleteHilite", "Delete Hilite"},
    {"HiliteProperties", "Hilite Properties"},
    {"Line", "Line"},
    {"DeleteLine", "Delete Line"},
    {"LineProperties", "Line Properties"},
    {"Pointer", "Pointer"},
    {"DeletePointer", "Delete Pointer"},
    {"PointerProperties", "Pointer Properties"},
    {"Ellipse", "Ellipse"},
    {"DeleteEllipse", "Delete Ellipse"},
    {"EllipseProperties", "Ellipse Properties"},
    {"Polyline", "Polyline"},
    {"DeletePolyline", "Delete Polyline"},
    {"PolylineProperties", "Polyline Properties"},
    {"Freehand", "Freehand"},
    {"DeleteFreehand", "Delete Freehand"},
    {"FreehandProperties", "Freehand Properties"},
    {"Polygon", "Polygon"},
    {"DeletePolygon", "Delete Polygon"},
    {"PolygonProperties", "Polygon Properties"},
    {"Image", "Image"},
    {"DeleteImage", "Delete Image"},
    {"ImageProperties", "Image Properties"},
    {"Label", "Label"},
    {"DeleteLabel", "Delete Label"},
    {"LabelProperties", "Label Properties"},
    {"Notes", "Notes"},
    {"DeleteNotes", "Delete Notes"},
    {"NotesProperties", "Notes Properties"},
    {"RubberStamp", "Rubber Stamp"},
    {"DeleteRubberStamp", "Delete Rubber Stamp"},
    {"LineMenu", "Line ..."},
    {"Fill", "Fill ..."},
    {"ForegroundColor", "Foreground Color ..."},
    {"BackgroundColor", "Background Color ..."},
    {"BringToFront", "Bring To Front"},
    {"SendToBack", "Send To Back"},
    {"EditShape", "Edit Shape"},
    {"DeleteNode", "Delete Node"},
    {"AddNode", "Add Node"},
    {"ViewIconic", "View Iconic"},
    {"Picture", "Picture"},
    {"TextMenu", "Text ..."},
    {"FontMenu", "Font ..."},
    {"Color", "Color ..."},
    {"FontBackgroundColor", "Font Background Color ..."},
    {"ChangeStamp", "Change Stamp ..."},
    {"OpenLabel", "Open Label"},
    {"OpenNote", "Open Note"},
    {"New", "New ..."},
};

// Section "Dialogs": captions, labels and buttons.
constexpr Entry dialogDefaults[] = {
    {"LineDiag", "Line"},
    {"LineWidth", "Line Width"},
    {"LineStyle", "Line Style"},
    {"OK", "OK"},
    {"Cancel", "Cancel"},
    {"Fill", "Fill"},
    {"Mode", "Mode"},
    {"Patterns", "Patterns"},
    {"Text", "Text"},
    {"LoadFromFile", "Load From File ..."},
    {"SaveToFile", "Save To File ..."},
    {"Font", "Font ..."},
    {"CreateImageStamp", "Create Image Stamp ..."},
    {"StampName", "Stamp Name"},
    {"ImageStampFile", "Image Stamp File"},
    {"Browse", "Browse ..."},
    {"RubberStampProperties", "Rubber Stamp Properties"},
    {"Stamps", "Stamps"},
    {"StampText", "Stamp Text"},
    {"CreateText", "Create Text ..."},
    {"CreateImage", "Create Image ..."},
    {"Delete", "Delete"},
    {"Edit", "Edit ..."},
    {"CreateTextRubberStamp", "Create Text Rubber Stamp"},
    {"Date", "Date"},
    {"Time", "Time"},
};

// The loaded texts of both sections under one mutex: every lookup and every load locks it.
struct Texts {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> menus;
    std::map<std::string, std::string, std::less<>> dialogs;
    bool loaded = false;
};

// A function-local static is created on first use, so the texts exist whenever a caller first
// reaches them, whatever the order of static initialization.
Texts& texts() {
    static Texts t;
    return t;
}

// Rebuilds one section's map from its table. The map is cleared first, so a reload drops earlier
// entries. Each table key gets the file's value or its default, with fieldSize passed as the size
// limit. A key the file holds but the table lacks is never added, so looking it up returns the key
// itself.
template <size_t N>
void fill(std::map<std::string, std::string, std::less<>>& out, const ProfileFile& file, const char* section,
          const Entry (&table)[N]) {
    out.clear();
    for (const Entry& e : table)
        out[e.key] = file.getString(section, e.key, e.text, TextSettings::fieldSize);
}

// The caller must hold the mutex. loaded is set whatever the file held, so lookup reads the file
// by itself at most once.
void loadLocked(Texts& t, const std::filesystem::path& path) {
    const ProfileFile file = ProfileFile::load(path);
    fill(t.menus, file, "Menus", menuDefaults);
    fill(t.dialogs, file, "Dialogs", dialogDefaults);
    t.loaded = true;
}

// which is a pointer to member that selects the menus or the dialogs map, so one function serves
// both sections.
std::string lookup(std::map<std::string, std::string, std::less<>> Texts::*which, std::string_view key) {
    Texts& t = texts();
    std::lock_guard lock(t.mutex);
    // A library that was not loaded through its entry (linked statically, in tests) reads the file on its
    // first text.
    if (!t.loaded)
        loadLocked(t, TextSettings::defaultPath());
    const auto& m = t.*which;
    const auto it = m.find(key);
    // An unknown key returns itself, so menu("Foo") is "Foo". With std::less<>, the string_view
    // key is found without building a std::string.
    return it == m.end() ? std::string(key) : it->second;
}

} // namespace

std::filesystem::path TextSettings::defaultPath() {
    // The order is: the environment variable when it is set and not empty, then the XDG config
    // folder, then a fixed system path. An empty variable counts as unset.
    if (const char* p = std::getenv("SKRIVO32_SETTINGS"); p && *p)
        return p;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "skrivo32" / "skri_txt.ini";
    return "/etc/skrivo32/skri_txt.ini";
}

// Replaces both sections under the lock. A later call overrides the first-use load in lookup, and
// no lookup sees a half-filled map.
void TextSettings::load(const std::filesystem::path& path) {
    Texts& t = texts();
    std::lock_guard lock(t.mutex);
    loadLocked(t, path);
}

std::string TextSettings::menu(std::string_view key) {
    return lookup(&Texts::menus, key);
}

std::string TextSettings::dialog(std::string_view key) {
    return lookup(&Texts::dialogs, key);
}

} // namespace skrivo
