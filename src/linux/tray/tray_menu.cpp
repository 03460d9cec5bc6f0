/*
 * Builds the tray's menu entries in the current interface language and supplies the actions they
 * run; each action only sends one command byte through the tray state's channel. The language
 * submenu is a radio group whose option order follows language_choices, and its selection is
 * derived from the stored setting.
 */
#include "linux/tray/tray_menu.h"

#include "text/current_language.h"
#include "text/messages.h"

namespace qv {
namespace {

// Indexed by Language value, so the order must match the enum.
constexpr std::array<std::string_view, language_count> own_names = {
    "English", "简体中文", "Русский",  "Español", "Português (Brasil)", "Deutsch",  "日本語",  "Français",
    "Polski",  "한국어",   "繁體中文", "Türkçe",  "Українська",         "Italiano", "Čeština",
};

MenuLook look(std::string_view label) { return MenuLook{.label = escape_menu_label(label)}; }

// Stores the function pointer, so the command byte is fetched when the item is clicked, not when
// the menu is built.
MenuEntry command_item(Language language, MessageId label, std::uint8_t (*command)()) {
    return {StandardItem{look(message_text(language, label)),
                         [command](TrayState& state) { send_menu_action(command, state); }}};
}

}  // namespace

std::string_view language_own_name(Language language) { return own_names[static_cast<std::size_t>(language)]; }

// For "a_b" the result is "a__b".
std::string escape_menu_label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

std::uint8_t menu_command_capture() { return tray_command_capture; }
std::uint8_t menu_command_instant_screenshot() { return tray_command_instant_screenshot; }
std::uint8_t menu_command_quit() { return tray_command_quit; }

void send_menu_action(std::uint8_t (*command)(), TrayState& state) { state.commands.send(command()); }

void send_toggle_magnifier(TrayState& state) { state.commands.send(tray_command_toggle_magnifier); }

void select_language_entry(TrayState& state, std::size_t index) {
    // An index past the end of the table sends nothing.
    if (index < language_choices.size()) state.commands.send(language_choices[index]);
}

std::vector<MenuEntry> build_tray_menu(MagnifierState magnifier, std::uint8_t language_setting) {
    const Language language = current_language();

    RadioGroup languages;
    for (std::uint8_t choice : language_choices) {
        languages.options.push_back(choice == language_automatic
                                        ? look(message_text(language, MessageId::MenuLanguageSystem))
                                        : look(language_own_name(static_cast<Language>(choice))));
    }
    // Option 0 is the system language, so each fixed setting sits one place further: setting 2
    // selects option 3, whose byte in language_choices is 2.
    languages.selected = language_setting == language_automatic ? 0 : std::size_t{language_setting} + 1;
    languages.select = select_language_entry;

    std::vector<MenuEntry> menu;
    menu.push_back(command_item(language, MessageId::MenuCapture, menu_command_capture));
    menu.push_back(command_item(language, MessageId::MenuInstantScreenshot, menu_command_instant_screenshot));
    // The checkmark appears only when the magnifier is offered, which shifts the ids of every
    // later node and so changes the layout; toggling the magnifier only changes toggle-state.
    if (magnifier != MagnifierState::NotOffered) {
        menu.push_back({CheckmarkItem{look(message_text(language, MessageId::MenuMagnifier)),
                                      magnifier == MagnifierState::On, send_toggle_magnifier}});
    }
    menu.push_back({Separator{}});
    // Someone lost in a language they cannot read still finds the way back by the English word.
    std::string language_label(message_text(language, MessageId::LanguageMenu));
    if (language != Language::English) language_label += " · Language";
    Submenu submenu{look(language_label), {}};
    submenu.look.icon_name = "preferences-desktop-locale";
    submenu.children.push_back({std::move(languages)});
    menu.push_back({std::move(submenu)});
    menu.push_back({Separator{}});
    menu.push_back(command_item(language, MessageId::MenuQuit, menu_command_quit));
    return menu;
}

}  // namespace qv
