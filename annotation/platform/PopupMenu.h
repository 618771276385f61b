// Builds a popup menu (items with ids, separators, submenus) and hands the host its plain description.
#pragma once

#include "skrivo32/skrivo32_host.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skrivo {

class PopupMenu {
public:
    PopupMenu() = default;
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    void addItem(int32_t id, std::string_view text);
    void addSeparator();
    // The new submenu, owned by this menu.
    PopupMenu& addSubmenu(std::string_view title);

    // The plain description; valid until the menu changes or is destroyed.
    const SkMenu* view() const;

private:
    struct Entry {
        int32_t kind;
        int32_t id;
        std::string text;
        std::unique_ptr<PopupMenu> submenu;
    };
    std::vector<Entry> entries_;
    mutable std::vector<SkMenuItem> items_;
    mutable SkMenu menu_{};
};

} // namespace skrivo
