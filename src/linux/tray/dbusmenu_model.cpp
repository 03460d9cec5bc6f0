/*
 * Turns the tray's entry tree into the flat, numbered node list a dbusmenu host sees, answers
 * layout and id lookups on it, and compares a rebuilt list against the current one. Numbering
 * appends each item after its parent, depth-first, so node k (k ≥ 1) gets id first_id + k - 1, and
 * find_menu_node relies on that arithmetic instead of searching. refresh_menu compares nodes at
 * equal indices and either reports property updates or renumbers every node past the old ids.
 */
#include "linux/tray/dbusmenu_model.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qv {
namespace {

std::string_view disposition_name(MenuDisposition disposition) {
    switch (disposition) {
        case MenuDisposition::Normal:
            return "normal";
        case MenuDisposition::Informative:
            return "informative";
        case MenuDisposition::Warning:
            return "warning";
        case MenuDisposition::Alert:
            return "alert";
    }
    return "normal";
}

// Stores only values that differ from the protocol defaults, so an absent key means the default,
// and refresh_menu reports a key that vanishes as removed.
MenuProperties look_properties(const MenuLook& look) {
    MenuProperties properties;
    if (!look.label.empty()) properties["label"] = look.label;
    if (!look.enabled) properties["enabled"] = false;
    if (!look.visible) properties["visible"] = false;
    if (!look.icon_name.empty()) properties["icon-name"] = look.icon_name;
    if (!look.icon_data.empty()) properties["icon-data"] = look.icon_data;
    if (!look.shortcut.empty()) properties["shortcut"] = look.shortcut;
    if (look.disposition != MenuDisposition::Normal) {
        properties["disposition"] = std::string(disposition_name(look.disposition));
    }
    return properties;
}

struct Numbering {
    DbusMenu& menu;
    std::int32_t next_id;

    // Returns the new node's index, not its id; each call uses up one id, so ids follow append
    // order.
    std::size_t add(MenuProperties properties, MenuAction action) {
        menu.nodes.push_back({next_id++, std::move(properties), {}, std::move(action)});
        return menu.nodes.size() - 1;
    }

    void add_entries(std::vector<MenuEntry>& entries, std::size_t parent) {
        for (MenuEntry& entry : entries) {
            std::visit([&](auto& kind) { add_entry(kind, parent); }, entry.kind);
        }
    }

    void add_entry(StandardItem& item, std::size_t parent) {
        link(parent, add(look_properties(item.look), std::move(item.action)));
    }
    void add_entry(Separator&, std::size_t parent) { link(parent, add({{"type", std::string("separator")}}, {})); }
    void add_entry(CheckmarkItem& item, std::size_t parent) {
        MenuProperties properties = look_properties(item.look);
        properties["toggle-type"] = std::string("checkmark");
        properties["toggle-state"] = std::int32_t{item.checked ? 1 : 0};
        link(parent, add(std::move(properties), std::move(item.action)));
    }
    // The submenu node is appended before its children to keep the depth-first numbering;
    // children-display is set only when at least one child was added.
    void add_entry(Submenu& submenu, std::size_t parent) {
        MenuProperties properties = look_properties(submenu.look);
        const std::size_t index = add(std::move(properties), {});
        link(parent, index);
        add_entries(submenu.children, index);
        if (!menu.nodes[index].children.empty())
            menu.nodes[index].properties["children-display"] = std::string("submenu");
    }
    // The group gets no node of its own: each option becomes a radio item under the group's
    // parent. With selected 2 of three options, the toggle states are 0, 0, 1.
    void add_entry(RadioGroup& group, std::size_t parent) {
        for (std::size_t i = 0; i < group.options.size(); ++i) {
            MenuProperties properties = look_properties(group.options[i]);
            properties["toggle-type"] = std::string("radio");
            properties["toggle-state"] = std::int32_t{i == group.selected ? 1 : 0};
            MenuAction action;
            // Each action captures its own index, so the shared select callback learns which
            // option was clicked.
            if (group.select) action = [select = group.select, i](TrayState& state) { select(state, i); };
            link(parent, add(std::move(properties), std::move(action)));
        }
    }

    void link(std::size_t parent, std::size_t child) { menu.nodes[parent].children.push_back(child); }
};

// A negative depth never reaches 0 by decrementing, so it walks every level; depth 0 gives the
// node alone.
LayoutItem layout_of(const DbusMenu& menu, std::size_t index, std::int32_t depth, std::span<const std::string> names) {
    const MenuNode& node = menu.nodes[index];
    LayoutItem item{node.id, {}, {}};
    if (names.empty()) {
        item.properties = node.properties;
    } else {
        for (const std::string& name : names) {
            if (auto found = node.properties.find(name); found != node.properties.end()) item.properties.insert(*found);
        }
        // Hosts decide from it whether an item opens a submenu, whatever they asked for.
        if (auto found = node.properties.find("children-display"); found != node.properties.end()) {
            item.properties.insert(*found);
        }
    }
    if (depth != 0) {
        for (std::size_t child : node.children) item.children.push_back(layout_of(menu, child, depth - 1, names));
    }
    return item;
}

std::vector<std::int32_t> child_ids(const DbusMenu& menu, const MenuNode& node) {
    std::vector<std::int32_t> ids;
    for (std::size_t child : node.children) ids.push_back(menu.nodes[child].id);
    return ids;
}

// The properties a refresh reports, in the order it compares them.
constexpr std::array<std::string_view, 10> compared_properties = {
    "type",      "label",    "enabled",     "visible",      "icon-name",
    "icon-data", "shortcut", "toggle-type", "toggle-state", "disposition"};

}  // namespace

// The root is always node 0 with id 0; for two top-level entries and first_id 1, the ids are 0, 1,
// 2.
DbusMenu number_menu(std::vector<MenuEntry> entries, std::int32_t first_id) {
    DbusMenu menu;
    menu.first_id = first_id;
    menu.nodes.push_back({0, {}, {}, {}});
    Numbering numbering{menu, first_id};
    numbering.add_entries(entries, 0);
    if (!menu.nodes[0].children.empty()) menu.nodes[0].properties["children-display"] = std::string("submenu");
    return menu;
}

const MenuNode* find_menu_node(const DbusMenu& menu, std::int32_t id) {
    if (id == 0) return &menu.nodes[0];
    if (id < menu.first_id) return nullptr;
    // Inverts the numbering: with first_id 25, id 25 is index 1. The 64-bit arithmetic keeps the
    // subtraction from overflowing.
    const std::int64_t index = std::int64_t{id} - menu.first_id + 1;
    if (index >= static_cast<std::int64_t>(menu.nodes.size())) return nullptr;
    return &menu.nodes[static_cast<std::size_t>(index)];
}

Result<LayoutItem> menu_layout(const DbusMenu& menu, std::int32_t parent_id, std::int32_t depth,
                               std::span<const std::string> names) {
    const MenuNode* parent = find_menu_node(menu, parent_id);
    if (!parent) return fail("parentId not found");
    return layout_of(menu, static_cast<std::size_t>(parent - menu.nodes.data()), depth, names);
}

// Numbering with the current first_id makes equal indices carry equal ids while the shape is
// unchanged, so property updates can name the right items.
MenuChange refresh_menu(DbusMenu& menu, std::vector<MenuEntry> entries) {
    DbusMenu fresh = number_menu(std::move(entries), menu.first_id);
    fresh.revision = menu.revision;
    MenuChange change;
    const std::size_t common = std::min(menu.nodes.size(), fresh.nodes.size());
    // Stops at the first structural difference, because the updates are discarded in that case
    // anyway.
    for (std::size_t i = 0; i < common && !change.layout_changed; ++i) {
        const MenuProperties& before = menu.nodes[i].properties;
        const MenuProperties& after = fresh.nodes[i].properties;
        MenuProperties updated;
        std::vector<std::string> removed;
        for (std::string_view name : compared_properties) {
            const std::string key(name);
            auto old_value = before.find(key);
            auto new_value = after.find(key);
            const bool had = old_value != before.end(), has = new_value != after.end();
            // Only keys in compared_properties are checked: a new or changed value is an update,
            // and a key that vanished is a removal.
            if (has && (!had || old_value->second != new_value->second)) updated.insert(*new_value);
            if (had && !has) removed.push_back(key);
        }
        if (!updated.empty()) change.updated.emplace_back(fresh.nodes[i].id, std::move(updated));
        if (!removed.empty()) change.removed.emplace_back(fresh.nodes[i].id, std::move(removed));
        if (child_ids(menu, menu.nodes[i]) != child_ids(fresh, fresh.nodes[i])) change.layout_changed = true;
    }
    // A different node count means a changed shape, even when the shared prefix matched.
    if (menu.nodes.size() != fresh.nodes.size()) change.layout_changed = true;
    if (change.layout_changed) {
        // Moves every id except the root's past the old ones: with 24 old nodes and first_id 1,
        // the new first_id is 25. The property lists are dropped because the host refetches the
        // whole layout.
        const auto old_count = static_cast<std::int32_t>(menu.nodes.size());
        fresh.first_id += old_count;
        for (std::size_t i = 1; i < fresh.nodes.size(); ++i) fresh.nodes[i].id += old_count;
        fresh.revision = menu.revision + 1;
        change.updated.clear();
        change.removed.clear();
    }
    menu = std::move(fresh);
    return change;
}

}  // namespace qv
