#pragma once

#include <bitset>
#include <cstdint>
#include <optional>

#include <xcb/xcb.h>

#include "linux/shell/shell.h"
#include "linux/shell/xkb_keyboard.h"

namespace qv::shell {

// The core keyboard through the XKB extension: its keymap and state follow the server's,
// and held keys repeat as presses flagged as repeats.
class X11Keyboard {
public:
    // Without XKB keys still arrive, but carry no meaning or text.
    void setup(xcb_connection_t* connection);

    // Whether `type` (an event's response type without the sent flag) is an XKB event.
    bool is_xkb_event(std::uint8_t type) const { return event_base_ != 0 && type == event_base_; }
    // Follows a keymap or state change; the new modifiers when they changed.
    std::optional<Modifiers> handle_xkb_event(xcb_connection_t* connection, const xcb_generic_event_t& event);

    KeyInput key(xcb_keycode_t code, bool pressed);
    // Releases of keys held while focus moves go elsewhere.
    void focus_moved() { down_.reset(); }

private:
    void load_keymap(xcb_connection_t* connection);

    XkbKeyboard keyboard_;
    std::uint8_t event_base_ = 0;
    std::int32_t device_ = -1;
    Modifiers modifiers_;
    std::bitset<256> down_;
};

}  // namespace qv::shell
