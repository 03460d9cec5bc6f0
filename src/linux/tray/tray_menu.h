#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/language.h"
#include "linux/tray/tray_state.h"

namespace qv {

enum class MenuDisposition : std::uint8_t { Normal, Informative, Warning, Alert };

// What every kind of entry shows.
struct MenuLook {
    std::string label;
    bool enabled = true;
    bool visible = true;
    std::string icon_name;
    std::vector<std::uint8_t> icon_data;  // PNG bytes
    std::vector<std::vector<std::string>> shortcut;
    MenuDisposition disposition = MenuDisposition::Normal;
};

using MenuAction = std::function<void(TrayState&)>;
using RadioAction = std::function<void(TrayState&, std::size_t)>;

struct MenuEntry;

struct StandardItem {
    MenuLook look;
    MenuAction action;
};
struct Separator {};
struct CheckmarkItem {
    MenuLook look;
    bool checked = false;
    MenuAction action;
};
struct Submenu {
    MenuLook look;
    std::vector<MenuEntry> children;
};
// Not an item of its own: its options become radio items where the group stands.
struct RadioGroup {
    std::vector<MenuLook> options;
    std::size_t selected = 0;
    RadioAction select;
};

struct MenuEntry {
    std::variant<StandardItem, Separator, CheckmarkItem, Submenu, RadioGroup> kind;
};

// The byte each option of the language group sends, in menu order: the system language,
// then the fifteen languages in their order.
inline constexpr std::array<std::uint8_t, 16> language_choices = {255, 0, 1, 2,  3,  4,  5,  6,
                                                                  7,   8, 9, 10, 11, 12, 13, 14};

// Each language's own name, the same in every interface language.
std::string_view language_own_name(Language language);

// Doubles every underscore, which menu hosts would otherwise take for a mnemonic mark.
std::string escape_menu_label(std::string_view text);

// The tray menu for the given magnifier state and language setting, in the process's
// current interface language.
std::vector<MenuEntry> build_tray_menu(MagnifierState magnifier, std::uint8_t language_setting);

std::uint8_t menu_command_capture();
std::uint8_t menu_command_instant_screenshot();
std::uint8_t menu_command_quit();

// The actions of the entries. Each only sends a byte; a closed channel is ignored.
void send_menu_action(std::uint8_t (*command)(), TrayState& state);
void send_toggle_magnifier(TrayState& state);
void select_language_entry(TrayState& state, std::size_t index);

}  // namespace qv
