#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "linux/tray/tray_menu.h"

namespace qv {

// A property value as com.canonical.dbusmenu types it: s, i (toggle-state), b, ay
// (icon-data) and aas (shortcut).
using MenuValue =
    std::variant<std::string, std::int32_t, bool, std::vector<std::uint8_t>, std::vector<std::vector<std::string>>>;
// Only the properties whose values differ from the protocol's defaults.
using MenuProperties = std::map<std::string, MenuValue>;

struct MenuNode {
    std::int32_t id = 0;
    MenuProperties properties;
    std::vector<std::size_t> children;  // indices into DbusMenu::nodes
    MenuAction action;                  // empty: a click does nothing
};

// The menu as the host sees it: node 0 is the root; the other nodes follow in depth-first
// order, numbered consecutively from `first_id`.
struct DbusMenu {
    std::uint32_t revision = 0;
    std::int32_t first_id = 1;
    std::vector<MenuNode> nodes;
};

DbusMenu number_menu(std::vector<MenuEntry> entries, std::int32_t first_id = 1);

// One item of a GetLayout answer.
struct LayoutItem {
    std::int32_t id;
    MenuProperties properties;
    std::vector<LayoutItem> children;
};

// The subtree under `parent_id` down to `depth` levels (every level when negative), each
// item with all its properties or, when `names` is not empty, only the named ones (and
// "children-display", which an item with children always carries).
// "parentId not found" for an id that names no item.
Result<LayoutItem> menu_layout(const DbusMenu& menu, std::int32_t parent_id, std::int32_t depth,
                               std::span<const std::string> names);

// The node an id names, or null.
const MenuNode* find_menu_node(const DbusMenu& menu, std::int32_t id);

// What a host must be told after a rebuild.
struct MenuChange {
    bool layout_changed = false;
    std::vector<std::pair<std::int32_t, MenuProperties>> updated;
    std::vector<std::pair<std::int32_t, std::vector<std::string>>> removed;

    bool empty() const { return !layout_changed && updated.empty() && removed.empty(); }
};

// Replaces `menu` by a freshly built one and says what changed. A changed tree raises the
// revision and moves every id but the root's past the old ones, so no old id is reused.
MenuChange refresh_menu(DbusMenu& menu, std::vector<MenuEntry> entries);

}  // namespace qv
