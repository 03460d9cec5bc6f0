/*
 * Ties an XkbKeyboard to the X server's core keyboard. setup enables XKB, loads the keymap and
 * state from the device, and selects the notifications that later reach handle_xkb_event, which
 * reloads the keymap or updates the state from them. key adds repeat detection from a 256-bit set
 * of held keycodes. If setup stops early, either is_xkb_event never matches (event_base_ 0), or
 * handle_xkb_event rejects every event, as device_ -1 matches no 8-bit device id.
 */
#include "linux/shell/x11/x11_keyboard.h"

// xkb.h names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include "linux/xcb/xcb_reply.h"

namespace qv::shell {

void X11Keyboard::setup(xcb_connection_t* connection) {
    // Without an xkbcommon context nothing can be compiled, so XKB is not even enabled and
    // event_base_ stays 0.
    if (keyboard_.context() == nullptr) return;
    std::uint8_t event_base = 0;
    // Enabling the extension at the version xkbcommon needs is what yields the event base; on
    // failure keys arrive without a keymap.
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &event_base, nullptr)) {
        return;
    }
    event_base_ = event_base;
    device_ = xkb_x11_get_core_keyboard_device_id(connection);
    if (device_ < 0) return;
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(keyboard_.context(), connection, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) return;
    // The state is read from the device too, so modifiers and groups already held or locked at
    // start are included.
    keyboard_.set_keymap(keymap, xkb_x11_state_new_from_device(keymap, connection, device_));

    const auto device = static_cast<xcb_xkb_device_spec_t>(device_);
    // New-keyboard and map notifications trigger a keymap reload; state notifications carry the
    // modifier and group parts selected below.
    const std::uint16_t events =
        XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const std::uint16_t map_parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                    XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                    XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                    XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details{};
    // New-keyboard notifications are selected for changed keycodes.
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
                          XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                          XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    // The same mask as affect and details selects every listed state part, just as map_parts does
    // for map notifications below.
    details.stateDetails = details.affectState;
    xcb_xkb_select_events_aux(connection, device, events, 0, 0, map_parts, map_parts, &details);
    // Held keys then repeat as presses without releases in between, which is how a repeat
    // is told from a new press.
    XcbPtr<xcb_xkb_per_client_flags_reply_t>(xcb_xkb_per_client_flags_reply(
        connection,
        xcb_xkb_per_client_flags(connection, device, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
    // The starting modifiers are remembered so the first state notification reports only a real
    // change.
    modifiers_ = keyboard_.modifiers();
}

// If the server's keymap cannot be compiled, the current keymap and state stay.
void X11Keyboard::load_keymap(xcb_connection_t* connection) {
    if (xkb_keymap* keymap =
            xkb_x11_keymap_new_from_device(keyboard_.context(), connection, device_, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
        keyboard_.set_keymap(keymap, xkb_x11_state_new_from_device(keymap, connection, device_));
    }
}

std::optional<Modifiers> X11Keyboard::handle_xkb_event(xcb_connection_t* connection, const xcb_generic_event_t& event) {
    // The fields every XKB event starts with.
    struct Any {
        std::uint8_t response_type;
        std::uint8_t xkb_type;
        std::uint16_t sequence;
        xcb_timestamp_t time;
        std::uint8_t device_id;
    };
    // Every XKB event starts with these fields, so the device and XKB subtype can be read before
    // the concrete layout is known.
    const auto& any = reinterpret_cast<const Any&>(event);
    // Events of any device but the core keyboard are ignored.
    if (any.device_id != device_) return std::nullopt;
    switch (any.xkb_type) {
        case XCB_XKB_NEW_KEYBOARD_NOTIFY:
        case XCB_XKB_MAP_NOTIFY:
            // The whole keymap and state are fetched again from the server, so neither event kind
            // needs its details read.
            load_keymap(connection);
            return std::nullopt;
        case XCB_XKB_STATE_NOTIFY: {
            const auto& state = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event);
            // The event carries the full base, latched and locked masks and groups, which are
            // handed on as they are.
            keyboard_.update_mask(state.baseMods, state.latchedMods, state.lockedMods,
                                  static_cast<std::uint32_t>(state.baseGroup),
                                  static_cast<std::uint32_t>(state.latchedGroup), state.lockedGroup);
            const Modifiers now = keyboard_.modifiers();
            // A state change that leaves the modifiers equal, e.g. a repeated notification,
            // returns nothing.
            if (now == modifiers_) return std::nullopt;
            modifiers_ = now;
            return now;
        }
        default:
            return std::nullopt;
    }
}

KeyInput X11Keyboard::key(xcb_keycode_t code, bool pressed) {
    // A press of a key already down is a repeat. Example: holding a key gives press, press, press,
    // release, with repeat false, true, true, false. A release clears the bit, so the next press
    // counts as new.
    const bool repeat = pressed && down_.test(code);
    down_.set(code, pressed);
    return keyboard_.key(code, pressed, repeat);
}

}  // namespace qv::shell
