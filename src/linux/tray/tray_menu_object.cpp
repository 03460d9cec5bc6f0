/*
 * Exports the tray menu over com.canonical.dbusmenu at /MenuBar and serves every query from menu_,
 * the numbered model that number_menu first builds and publish later replaces through
 * refresh_menu. Layout and property requests go through menu_layout and find_menu_node, and clicks
 * run the node's action and then touched_. publish emits LayoutUpdated for the whole tree or
 * ItemsPropertiesUpdated for single values. Unknown ids and bad requests become InvalidArgs
 * errors.
 */
#include "linux/tray/tray_menu_object.h"

#include <map>
#include <tuple>

#include <sdbus-c++/sdbus-c++.h>

namespace qv {
namespace {

constexpr const char* menu_path = "/MenuBar";
constexpr const char* menu_interface = "com.canonical.dbusmenu";
constexpr const char* invalid_args = "org.freedesktop.DBus.Error.InvalidArgs";

using VariantMap = std::map<std::string, sdbus::Variant>;
using LayoutStruct = sdbus::Struct<std::int32_t, VariantMap, std::vector<sdbus::Variant>>;
using ItemProperties = sdbus::Struct<std::int32_t, VariantMap>;
using RemovedProperties = sdbus::Struct<std::int32_t, std::vector<std::string>>;
using MenuEvent = sdbus::Struct<std::int32_t, std::string, sdbus::Variant, std::uint32_t>;

sdbus::Variant to_variant(const MenuValue& value) {
    // Each alternative maps to the sdbus variant of the same C++ type, so the wire type follows
    // MenuValue's.
    return std::visit([](const auto& v) { return sdbus::Variant(v); }, value);
}

VariantMap to_variant_map(const MenuProperties& properties) {
    VariantMap out;
    for (const auto& [name, value] : properties) out.emplace(name, to_variant(value));
    return out;
}

LayoutStruct to_layout_struct(const LayoutItem& item) {
    std::vector<sdbus::Variant> children;
    children.reserve(item.children.size());
    // The protocol nests each child layout inside a variant, so the children are wrapped
    // recursively.
    for (const LayoutItem& child : item.children) children.emplace_back(to_layout_struct(child));
    return LayoutStruct(item.id, to_variant_map(item.properties), std::move(children));
}

}  // namespace

TrayMenuObject::TrayMenuObject(sdbus::IConnection& connection, TrayState& state, const TrayCallbacks& callbacks,
                               std::function<void()> touched)
    : state_(state), callbacks_(callbacks), touched_(std::move(touched)) {
    // Built before registration, so the first host query already sees a full menu.
    menu_ = number_menu(build());
    object_ = sdbus::createObject(connection, menu_path);
    auto& menu = *object_;
    const char* m = menu_interface;
    menu.registerProperty("Version").onInterface(m).withGetter([] { return std::uint32_t{3}; });
    menu.registerProperty("TextDirection").onInterface(m).withGetter([] { return std::string("ltr"); });
    menu.registerProperty("Status").onInterface(m).withGetter([] { return std::string("normal"); });
    menu.registerProperty("IconThemePath").onInterface(m).withGetter([] { return std::vector<std::string>{}; });

    menu.registerMethod("GetLayout")
        .onInterface(m)
        .withInputParamNames("parentId", "recursionDepth", "propertyNames")
        .withOutputParamNames("revision", "layout")
        .implementedAs([this](std::int32_t parent, std::int32_t depth, const std::vector<std::string>& names) {
            // A bad parentId comes back as an InvalidArgs error carrying the model's message.
            Result<LayoutItem> layout = menu_layout(menu_, parent, depth, names);
            if (!layout) throw sdbus::Error(invalid_args, layout.error().display());
            return std::tuple<std::uint32_t, LayoutStruct>(menu_.revision, to_layout_struct(*layout));
        });
    menu.registerMethod("GetGroupProperties")
        .onInterface(m)
        .withInputParamNames("ids", "propertyNames")
        .withOutputParamNames("properties")
        .implementedAs([this](const std::vector<std::int32_t>& ids, const std::vector<std::string>& names) {
            std::vector<ItemProperties> out;
            auto add = [&](const MenuNode& node) {
                // Depth 0 reuses the layout's name filter, which also keeps children-display.
                Result<LayoutItem> item = menu_layout(menu_, node.id, 0, names);
                if (item) out.emplace_back(node.id, to_variant_map(item->properties));
            };
            // An empty id list means every node, the root included; unknown ids in a non-empty
            // list are skipped without an error.
            if (ids.empty()) {
                for (const MenuNode& node : menu_.nodes) add(node);
            }
            for (std::int32_t id : ids) {
                if (const MenuNode* node = find_menu_node(menu_, id)) add(*node);
            }
            return out;
        });
    menu.registerMethod("GetProperty")
        .onInterface(m)
        .withInputParamNames("id", "name")
        .withOutputParamNames("value")
        .implementedAs([this](std::int32_t id, const std::string& name) {
            const MenuNode* node = find_menu_node(menu_, id);
            if (!node) throw sdbus::Error(invalid_args, "id not found");
            auto found = node->properties.find(name);
            // Default values are not stored, so asking for a property at its default, such as
            // enabled on an enabled item, fails here.
            if (found == node->properties.end()) throw sdbus::Error(invalid_args, "property not found");
            return to_variant(found->second);
        });
    menu.registerMethod("Event")
        .onInterface(m)
        .withInputParamNames("id", "eventId", "data", "timestamp")
        .implementedAs([this](std::int32_t id, const std::string& event, const sdbus::Variant&, std::uint32_t) {
            // Events other than clicked are ignored, without checking the id.
            if (event != "clicked") return;
            if (auto error = click(id)) throw sdbus::Error(invalid_args, *error);
        });
    menu.registerMethod("EventGroup")
        .onInterface(m)
        .withInputParamNames("events")
        .withOutputParamNames("idErrors")
        .implementedAs([this](const std::vector<MenuEvent>& events) {
            // Returns the ids that could not be handled, in event order.
            std::vector<std::int32_t> errors;
            for (const MenuEvent& event : events) {
                const std::int32_t id = event.get<0>();
                // Unknown ids are reported whatever the event is; a click on the root also ends up
                // here, because click refuses id 0.
                if (!find_menu_node(menu_, id)) {
                    errors.push_back(id);
                } else if (event.get<1>() == "clicked" && click(id)) {
                    errors.push_back(id);
                }
            }
            return errors;
        });
    menu.registerMethod("AboutToShow")
        .onInterface(m)
        .withInputParamNames("id")
        .withOutputParamNames("needUpdate")
        .implementedAs([this](std::int32_t id) {
            if (!find_menu_node(menu_, id)) throw sdbus::Error(invalid_args, "id not found");
            // Always false, since menu_ changes only through publish.
            return false;
        });
    menu.registerMethod("AboutToShowGroup")
        .onInterface(m)
        .withInputParamNames("ids")
        .withOutputParamNames("updatesNeeded", "idErrors")
        .implementedAs([this](const std::vector<std::int32_t>& ids) {
            std::vector<std::int32_t> errors;
            for (std::int32_t id : ids) {
                if (!find_menu_node(menu_, id)) errors.push_back(id);
            }
            // No item is ever reported as needing an update; only unknown ids are listed as
            // errors.
            return std::tuple<std::vector<std::int32_t>, std::vector<std::int32_t>>(std::vector<std::int32_t>{},
                                                                                    errors);
        });

    menu.registerSignal("ItemsPropertiesUpdated")
        .onInterface(m)
        .withParameters<std::vector<ItemProperties>, std::vector<RemovedProperties>>("updatedProps", "removedProps");
    menu.registerSignal("LayoutUpdated")
        .onInterface(m)
        .withParameters<std::uint32_t, std::int32_t>("revision", "parent");
    menu.registerSignal("ItemActivationRequested")
        .onInterface(m)
        .withParameters<std::int32_t, std::uint32_t>("id", "timestamp");
    menu.finishRegistration();
}

std::vector<MenuEntry> TrayMenuObject::build() const {
    return callbacks_.menu ? callbacks_.menu(state_) : std::vector<MenuEntry>{};
}

// Returns an error message, or nothing on success; the root cannot be clicked.
std::optional<std::string> TrayMenuObject::click(std::int32_t id) {
    if (id == 0) return "root menu item is not clickable";
    const MenuNode* node = find_menu_node(menu_, id);
    if (!node) return "id not found";
    if (node->action) {
        // The action may be replaced by the next publish; run a copy.
        MenuAction action = node->action;
        action(state_);
    }
    // Runs for every existing non-root node, with or without an action, because a click may change
    // what the tray shows.
    touched_();
    return std::nullopt;
}

void TrayMenuObject::publish() {
    MenuChange change = refresh_menu(menu_, build());
    if (change.layout_changed) {
        // Parent 0 tells the host to refetch from the root under the new revision.
        object_->emitSignal("LayoutUpdated").onInterface(menu_interface).withArguments(menu_.revision, std::int32_t{0});
    } else if (!change.empty()) {
        // Without a layout change, the per-item updates and removals go out in one signal, and
        // nothing is sent when nothing changed.
        std::vector<ItemProperties> updated;
        for (const auto& [id, properties] : change.updated) updated.emplace_back(id, to_variant_map(properties));
        std::vector<RemovedProperties> removed;
        for (const auto& [id, names] : change.removed) removed.emplace_back(id, names);
        object_->emitSignal("ItemsPropertiesUpdated").onInterface(menu_interface).withArguments(updated, removed);
    }
}

}  // namespace qv
