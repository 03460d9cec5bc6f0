/*
 * Exercises the dbusmenu model behind the tray: number_menu gives ids to build_tray_menu's
 * entries, and menu_layout answers queries by parent id, depth and property names. refresh_menu
 * compares a freshly built menu with the numbered one. When only properties differ, it returns
 * them per id and keeps the revision. When the shape differs, it bumps the revision and renumbers
 * every item past the old ids.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux/tray/dbusmenu_model.h"
#include "text/current_language.h"

namespace qv {
namespace {

// Collects the ids of an item and all its descendants, so a depth-limited layout can be measured
// by its count of distinct ids.
std::set<std::int32_t> ids_of(const LayoutItem& item) {
    std::set<std::int32_t> ids{item.id};
    for (const LayoutItem& child : item.children) ids.merge(ids_of(child));
    return ids;
}

class DbusMenuModel : public ::testing::Test {
protected:
    // The interface language is shared with later tests, so it is put back after each one.
    void TearDown() override { set_current_language(Language::English); }
};

TEST_F(DbusMenuModel, LayoutHonoursParentDepthAndPropertyNames) {
    const DbusMenu menu = number_menu(build_tray_menu(MagnifierState::Off, 255));
    auto whole = menu_layout(menu, 0, -1, {});
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(ids_of(*whole).size(), 24u);
    EXPECT_EQ(whole->children.size(), 7u);

    auto top = menu_layout(menu, 0, 1, {});
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(ids_of(*top).size(), 8u);

    // A submenu asked for without children still says it has some.
    auto language = menu_layout(menu, 5, 0, {});
    ASSERT_TRUE(language.has_value());
    EXPECT_TRUE(language->children.empty());
    EXPECT_EQ(std::get<std::string>(language->properties.at("children-display")), "submenu");

    // Only requested names that an item has come back, and unknown names are ignored. The submenu
    // keeps children-display even though it was not requested.
    const std::vector<std::string> names = {"toggle-state", "no-such-property"};
    auto filtered = menu_layout(menu, 5, -1, names);
    ASSERT_TRUE(filtered.has_value());
    EXPECT_EQ(filtered->properties, (MenuProperties{{"children-display", std::string("submenu")}}));
    ASSERT_EQ(filtered->children.size(), 16u);
    EXPECT_EQ(filtered->children[0].properties.size(), 1u);
    EXPECT_EQ(std::get<std::int32_t>(filtered->children[0].properties.at("toggle-state")), 1);

    // Ids past the last one (23 here) and negative ids fail with the same error.
    for (std::int32_t missing : {99, 24, -1}) {
        auto error = menu_layout(menu, missing, -1, {});
        ASSERT_FALSE(error.has_value()) << missing;
        EXPECT_EQ(error.error().display(), "parentId not found");
    }
}

TEST_F(DbusMenuModel, LanguageChangeUpdatesLabelsAndTheTwoRadioStates) {
    DbusMenu menu = number_menu(build_tray_menu(MagnifierState::Off, 0));
    set_current_language(Language::French);
    // The menu's shape is unchanged, so the revision stays at 0 and only changed properties are
    // reported. Setting 7 moves the radio mark from id 7 to id 14, since option n sits at id 7 + n
    // in the Off menu.
    MenuChange change = refresh_menu(menu, build_tray_menu(MagnifierState::Off, 7));
    EXPECT_FALSE(change.layout_changed);
    EXPECT_TRUE(change.removed.empty());
    EXPECT_EQ(menu.revision, 0u);
    std::map<std::int32_t, MenuProperties> updated(change.updated.begin(), change.updated.end());
    // "Capture" reads the same in French: no label goes out for it.
    EXPECT_FALSE(updated.contains(1));
    for (std::int32_t id : {2, 3, 5, 6, 23}) EXPECT_TRUE(updated[id].contains("label")) << id;
    EXPECT_EQ(std::get<std::int32_t>(updated[7].at("toggle-state")), 0);   // English
    EXPECT_EQ(std::get<std::int32_t>(updated[14].at("toggle-state")), 1);  // Français
    EXPECT_EQ(updated.size(), 7u);
}

TEST_F(DbusMenuModel, SameResolvedLanguageMovesOnlyTheRadioMark) {
    DbusMenu menu = number_menu(build_tray_menu(MagnifierState::NotOffered, 255));
    // Without a magnifier item, System language is id 5 and the first option is id 6. Moving from
    // 255 to 0 touches only their two toggle-states.
    MenuChange change = refresh_menu(menu, build_tray_menu(MagnifierState::NotOffered, 0));
    ASSERT_EQ(change.updated.size(), 2u);
    EXPECT_EQ(change.updated[0].first, 5);
    EXPECT_EQ(change.updated[1].first, 6);
    for (const auto& [id, properties] : change.updated) EXPECT_EQ(properties.size(), 1u) << id;

    // Refreshing with an identical menu gives an empty change.
    EXPECT_TRUE(refresh_menu(menu, build_tray_menu(MagnifierState::NotOffered, 0)).empty());
}

TEST_F(DbusMenuModel, MagnifierSwitchSendsItsToggleState) {
    DbusMenu menu = number_menu(build_tray_menu(MagnifierState::Off, 255));
    MenuChange change = refresh_menu(menu, build_tray_menu(MagnifierState::On, 255));
    ASSERT_EQ(change.updated.size(), 1u);
    EXPECT_EQ(change.updated[0].first, 3);
    EXPECT_EQ(change.updated[0].second, (MenuProperties{{"toggle-state", std::int32_t{1}}}));
}

TEST_F(DbusMenuModel, AddedItemChangesTheLayoutAndRetiresEveryOldId) {
    DbusMenu menu = number_menu(build_tray_menu(MagnifierState::NotOffered, 255));
    // Adding the magnifier item changes the layout, so the revision goes up and no per-item
    // updates are reported.
    MenuChange change = refresh_menu(menu, build_tray_menu(MagnifierState::Off, 255));
    EXPECT_TRUE(change.layout_changed);
    EXPECT_TRUE(change.updated.empty());
    EXPECT_EQ(menu.revision, 1u);
    // 23 items (root included) were there before: the new ids start past them.
    auto layout = menu_layout(menu, 0, -1, {});
    ASSERT_TRUE(layout.has_value());
    std::set<std::int32_t> ids = ids_of(*layout);
    // The smallest id after the root 0 is 24. The new 23 items run from 24 to 46, so the old id 23
    // no longer resolves.
    EXPECT_EQ(*std::next(ids.begin()), 24);
    EXPECT_EQ(*ids.rbegin(), 46);
    EXPECT_EQ(find_menu_node(menu, 23), nullptr);
    EXPECT_EQ(std::get<std::string>(find_menu_node(menu, 46)->properties.at("label")), "Quit Quorvelle");

    // Going back renumbers again past 46, so 46 vanishes and 48 now exists.
    refresh_menu(menu, build_tray_menu(MagnifierState::NotOffered, 255));
    EXPECT_EQ(menu.revision, 2u);
    EXPECT_EQ(find_menu_node(menu, 46), nullptr);
    EXPECT_NE(find_menu_node(menu, 48), nullptr);
}

TEST_F(DbusMenuModel, RemovedPropertyIsReportedByName) {
    // Builds a one-item menu with the given icon name. An empty name drops the icon-name property,
    // which shows up as removed rather than updated.
    auto item = [](std::string icon) {
        StandardItem standard{MenuLook{.label = "x", .icon_name = std::move(icon)}, {}};
        std::vector<MenuEntry> entries;
        entries.push_back({std::move(standard)});
        return entries;
    };
    DbusMenu menu = number_menu(item("camera"));
    MenuChange change = refresh_menu(menu, item(""));
    EXPECT_TRUE(change.updated.empty());
    ASSERT_EQ(change.removed.size(), 1u);
    EXPECT_EQ(change.removed[0], (std::pair<std::int32_t, std::vector<std::string>>{1, {"icon-name"}}));
}

}  // namespace
}  // namespace qv
