#include "linux/shell/xkb_keyboard.h"

#include "linux/shell/latin_letter_fallback.h"

#include <cstdlib>
#include <system_error>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

namespace qv::shell {
namespace {

// The locale that names the compose table, found the way the C library would.
const char* compose_locale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

// Compiling the locale's compose table takes milliseconds that the first frame should not
// wait for, so it is built on a thread of its own, with a context of its own (a context is
// not to be shared across threads), and taken up at the first key press.
xkb_compose_table* build_compose_table(const char* locale) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return nullptr;
    xkb_compose_table* table = xkb_compose_table_new_from_locale(context, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    return table;
}

}  // namespace

XkbKeyboard::XkbKeyboard() {
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context_ == nullptr) return;
    // The locale is read here, on the caller's thread, where the environment is stable.
    compose_locale_ = compose_locale();
    try {
        compose_loader_ = std::thread([this] { loaded_table_ = build_compose_table(compose_locale_.c_str()); });
    } catch (const std::system_error&) {
        // No thread: the table is built at the first key press instead.
    }
}

XkbKeyboard::~XkbKeyboard() {
    if (compose_loader_.joinable()) compose_loader_.join();
    xkb_compose_table_unref(loaded_table_);
    xkb_compose_state_unref(compose_);
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

void XkbKeyboard::take_compose_table() {
    if (compose_taken_ || context_ == nullptr) return;
    compose_taken_ = true;
    if (compose_loader_.joinable())
        compose_loader_.join();
    else
        loaded_table_ = build_compose_table(compose_locale_.c_str());
    // A missing compose table only loses compose sequences.
    if (loaded_table_ != nullptr) {
        compose_ = xkb_compose_state_new(loaded_table_, XKB_COMPOSE_STATE_NO_FLAGS);
        xkb_compose_table_unref(loaded_table_);
        loaded_table_ = nullptr;
    }
}

void XkbKeyboard::set_keymap(xkb_keymap* keymap, xkb_state* state) {
    if (keymap == nullptr) return;
    if (state == nullptr) state = xkb_state_new(keymap);
    if (state == nullptr) {
        xkb_keymap_unref(keymap);
        return;
    }
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    if (compose_ != nullptr) xkb_compose_state_reset(compose_);
}

void XkbKeyboard::update_mask(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                              std::uint32_t depressed_group, std::uint32_t latched_group, std::uint32_t locked_group) {
    if (state_ == nullptr) return;
    xkb_state_update_mask(state_, depressed, latched, locked, depressed_group, latched_group, locked_group);
}

Modifiers XkbKeyboard::modifiers() const {
    Modifiers m;
    if (state_ == nullptr) return m;
    auto active = [&](const char* name) {
        return xkb_state_mod_name_is_active(state_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    m.shift = active(XKB_MOD_NAME_SHIFT);
    m.ctrl = active(XKB_MOD_NAME_CTRL);
    m.alt = active(XKB_MOD_NAME_ALT);
    m.super = active(XKB_MOD_NAME_LOGO);
    return m;
}

bool XkbKeyboard::repeats(std::uint32_t xkb_keycode) const {
    return keymap_ != nullptr && xkb_keymap_key_repeats(keymap_, xkb_keycode) != 0;
}

KeyInput XkbKeyboard::key(std::uint32_t xkb_keycode, bool pressed, bool repeat) {
    KeyInput event;
    event.pressed = pressed;
    event.repeat = repeat;
    event.physical.code = xkb_keycode >= 8 ? xkb_keycode - 8 : 0;
    if (state_ == nullptr) return event;
    xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, xkb_keycode);
    event.logical = logical_key_from_keysym(sym);
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, xkb_keycode);
    if (std::optional<std::uint32_t> latin = latin_letter_fallback(keymap_, xkb_keycode, layout, sym))
        event.latin_letter = char('a' + (*latin - XKB_KEY_a));
    if (!pressed) return event;

    take_compose_table();
    if (compose_ != nullptr && xkb_compose_state_feed(compose_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(compose_)) {
            case XKB_COMPOSE_COMPOSING:
                // A key in the middle of a sequence stands for no character of its own: the
                // e of a dead circumflex and e is no shortcut.
                if (!event.logical.named) event.logical.characters.clear();
                event.latin_letter.reset();
                return event;
            case XKB_COMPOSE_CANCELLED:
                xkb_compose_state_reset(compose_);
                return event;
            case XKB_COMPOSE_COMPOSED: {
                char buffer[64];
                int n = xkb_compose_state_get_utf8(compose_, buffer, sizeof buffer);
                xkb_compose_state_reset(compose_);
                if (n > 0) event.text.emplace(buffer, static_cast<std::size_t>(n));
                // The key that ends a sequence means what the sequence typed: ê, not e.
                if (!event.logical.named) event.logical.characters = event.text.value_or("");
                event.latin_letter.reset();
                return event;
            }
            case XKB_COMPOSE_NOTHING:
                break;
        }
    }
    char buffer[64];
    int n = xkb_state_key_get_utf8(state_, xkb_keycode, buffer, sizeof buffer);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) event.text.emplace(buffer, static_cast<std::size_t>(n));
    return event;
}

}  // namespace qv::shell
