/*
 * Tests the tray menu that build_tray_menu builds and number_menu numbers: its top-level layout
 * with and without the magnifier, its checkmark and radio states, the bytes each action writes to
 * the command channel, labels in the interface language, and escape_menu_label. Actions receive a
 * TrayState holding a CommandSender. The click helper closes that sender and drains the receiver,
 * so a click's bytes can be compared as a whole.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux/resident/command_channel.h"
#include "linux/tray/dbusmenu_model.h"
#include "linux/tray/tray_menu.h"
#include "text/current_language.h"
#include "text/messages.h"

namespace qv {
namespace {

class TrayMenu : public ::testing::Test {
protected:
    void TearDown() override { set_current_language(Language::English); }

    // Returns an empty string for a node that carries no label.
    static std::string label(const MenuNode& node) {
        auto found = node.properties.find("label");
        return found == node.properties.end() ? std::string() : std::get<std::string>(found->second);
    }
    static std::int32_t toggle(const MenuNode& node) {
        return std::get<std::int32_t>(node.properties.at("toggle-state"));
    }

    // Clicks `id` and returns the bytes the click sent.
    static std::vector<std::uint8_t> click(const DbusMenu& menu, std::int32_t id) {
        auto channel = make_command_channel();
        EXPECT_TRUE(channel.has_value());
        auto [sender, receiver] = std::move(*channel);
        TrayState state{std::move(sender), {}, MagnifierState::Off, 255};
        const MenuNode* node = find_menu_node(menu, id);
        EXPECT_NE(node, nullptr) << id;
        if (node && node->action) node->action(state);
        // Replacing the moved-in sender with an empty one closes it, so once the sent bytes are
        // read the receiver reports a non-command kind and the loop ends.
        state.commands = CommandSender();
        std::vector<std::uint8_t> sent;
        for (Received r = receiver.receive(); r.kind == Received::Kind::Command; r = receiver.receive()) {
            sent.push_back(r.command);
        }
        return sent;
    }
};

TEST_F(TrayMenu, LayoutWithAndWithoutTheMagnifier) {
    struct Case {
        MagnifierState magnifier;
        std::vector<std::string> top_labels;  // "-" for a separator
        std::int32_t language_id, quit_id;
    };
    const Case cases[] = {
        {MagnifierState::NotOffered, {"Capture", "Instant screenshot", "-", "Language", "-", "Quit Quorvelle"}, 4, 22},
        {MagnifierState::Off,
         {"Capture", "Instant screenshot", "Magnifier", "-", "Language", "-", "Quit Quorvelle"},
         5,
         23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.magnifier));
        // The magnifier state decides whether a Magnifier item sits before the first separator,
        // which shifts every later id by one.
        DbusMenu menu = number_menu(build_tray_menu(c.magnifier, 255));
        std::vector<std::string> labels;
        for (std::size_t child : menu.nodes[0].children) {
            const MenuNode& node = menu.nodes[child];
            labels.push_back(node.properties.contains("type") ? "-" : label(node));
        }
        EXPECT_EQ(labels, c.top_labels);
        const MenuNode* language = find_menu_node(menu, c.language_id);
        ASSERT_NE(language, nullptr);
        EXPECT_EQ(std::get<std::string>(language->properties.at("icon-name")), "preferences-desktop-locale");
        EXPECT_EQ(std::get<std::string>(language->properties.at("children-display")), "submenu");
        ASSERT_EQ(language->children.size(), 16u);
        // The sixteen language entries take the ids right after their submenu's.
        EXPECT_EQ(menu.nodes[language->children.front()].id, c.language_id + 1);
        EXPECT_EQ(label(*find_menu_node(menu, c.quit_id)), "Quit Quorvelle");
        // Quit is the last item, so the next id is unused.
        EXPECT_EQ(find_menu_node(menu, c.quit_id + 1), nullptr);
        // Plain items carry nothing but their label: every other property keeps its default.
        EXPECT_EQ(find_menu_node(menu, 1)->properties.size(), 1u);
        EXPECT_EQ(menu.nodes[0].properties.size(), 1u);
    }
}

TEST_F(TrayMenu, CheckmarkAndRadioStates) {
    DbusMenu off = number_menu(build_tray_menu(MagnifierState::Off, 255));
    DbusMenu on = number_menu(build_tray_menu(MagnifierState::On, 4));
    EXPECT_EQ(std::get<std::string>(find_menu_node(off, 3)->properties.at("toggle-type")), "checkmark");
    EXPECT_EQ(toggle(*find_menu_node(off, 3)), 0);
    EXPECT_EQ(toggle(*find_menu_node(on, 3)), 1);
    // Setting 255 selects "System language" (id 6); setting 4 the sixth option.
    for (std::int32_t id = 6; id <= 21; ++id) {
        EXPECT_EQ(toggle(*find_menu_node(off, id)), id == 6 ? 1 : 0) << id;
        EXPECT_EQ(toggle(*find_menu_node(on, id)), id == 11 ? 1 : 0) << id;
    }
    EXPECT_EQ(label(*find_menu_node(on, 11)), "Português (Brasil)");
    EXPECT_EQ(label(*find_menu_node(on, 6)), "System language");
}

TEST_F(TrayMenu, ClicksSendTheirCommands) {
    DbusMenu menu = number_menu(build_tray_menu(MagnifierState::Off, 255));
    // Item ids in the Off menu and the exact bytes each click must send; ids 4 and 22 are
    // separators and 5 is the Language submenu, and none of them send anything.
    const std::pair<std::int32_t, std::vector<std::uint8_t>> cases[] = {
        {1, {15}}, {2, {16}}, {3, {18}},  {4, {}},  {5, {}},    {6, {255}},
        {7, {0}},  {12, {5}}, {21, {14}}, {22, {}}, {23, {19}},
    };
    for (const auto& [id, bytes] : cases) EXPECT_EQ(click(menu, id), bytes) << "id " << id;
}

TEST_F(TrayMenu, ActionsIgnoreAClosedChannelAndUnknownOptions) {
    auto channel = make_command_channel();
    ASSERT_TRUE(channel.has_value());
    // The state copies the sender and the channel's own copy is then dropped, leaving the state's
    // copy as the only open end.
    TrayState state{channel->first, {}, MagnifierState::Off, 255};
    channel->first = CommandSender();
    select_language_entry(state, 16);
    // Moving the sender out and resetting it closes that last end, so the receiver reports Closed
    // after whatever was sent.
    TrayState closed{std::move(state.commands), {}, MagnifierState::Off, 255};
    closed.commands = CommandSender();
    // An option past the table sent nothing: the channel holds no byte before its end.
    EXPECT_EQ(channel->second.receive().kind, Received::Kind::Closed);

    auto second = make_command_channel();
    ASSERT_TRUE(second.has_value());
    // orphan copies the sender, and the block below destroys the receiver, so every later send has
    // no reader.
    TrayState orphan{second->first, {}, MagnifierState::Off, 255};
    { CommandReceiver gone = std::move(second->second); }
    // Neither throws nor waits on a channel whose loop has ended.
    send_toggle_magnifier(orphan);
    send_menu_action(menu_command_quit, orphan);
    // A send on a channel with no receiver returns false.
    EXPECT_FALSE(orphan.commands.send(15));
}

TEST_F(TrayMenu, LabelsFollowTheInterfaceLanguage) {
    set_current_language(Language::French);
    DbusMenu menu = number_menu(build_tray_menu(MagnifierState::NotOffered, 255));
    // The Language item's label is the translated word, a middle dot, and the English word.
    EXPECT_EQ(label(*find_menu_node(menu, 4)),
              std::string(message_text(Language::French, MessageId::LanguageMenu)) + " · Language");
    EXPECT_EQ(label(*find_menu_node(menu, 5)), message_text(Language::French, MessageId::MenuLanguageSystem));
    // Language names are their own, whatever the interface speaks.
    EXPECT_EQ(label(*find_menu_node(menu, 6)), "English");
    EXPECT_EQ(label(*find_menu_node(menu, 20)), "Čeština");
}

// Every underscore is doubled, including runs of them and ones next to multi-byte UTF-8 text; an
// empty label stays empty.
TEST(EscapeMenuLabel, DoublesEveryUnderscore) {
    const std::pair<std::string, std::string> cases[] = {
        {"Capture", "Capture"}, {"a_b", "a__b"}, {"___", "______"}, {"_", "__"}, {"", ""}, {"x_ü_", "x__ü__"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(escape_menu_label(in), out) << in;
}

}  // namespace
}  // namespace qv
