// Builds a popup menu (items with ids, separators, submenus) and hands the host its plain description.
#include "platform/PopupMenu.h"

namespace skrivo {

// Each entry owns its text as a std::string, so the caller's string_view need not outlive the
// call.
void PopupMenu::addItem(int32_t id, std::string_view text) {
    entries_.push_back(Entry{SK_MENU_ITEM, id, std::string(text), nullptr});
}

void PopupMenu::addSeparator() {
    entries_.push_back(Entry{SK_MENU_SEPARATOR, 0, {}, nullptr});
}

// The submenu lives on the heap through its unique_ptr, so the returned reference stays valid when
// later entries make entries_ grow and move.
PopupMenu& PopupMenu::addSubmenu(std::string_view title) {
    entries_.push_back(Entry{SK_MENU_SUBMENU, 0, std::string(title), std::make_unique<PopupMenu>()});
    return *entries_.back().submenu;
}

// Rebuilds items_ on every call, so a pointer from an earlier call is stale; each submenu fills
// its own items_ and menu_ recursively, and item texts point into the entries' strings.
const SkMenu* PopupMenu::view() const {
    items_.clear();
    for (const Entry& e : entries_) {
        SkMenuItem item{};
        item.kind = e.kind;
        item.id = e.id;
        item.text = e.kind == SK_MENU_SEPARATOR ? nullptr : e.text.c_str();
        item.submenu = e.submenu ? e.submenu->view() : nullptr;
        items_.push_back(item);
    }
    menu_.items = items_.data();
    menu_.count = static_cast<int32_t>(items_.size());
    return &menu_;
}

} // namespace skrivo
