#pragma once

#include <cstdint>
#include <memory>

#include "core/threads/ahead.h"
#include "linux/shell/shell.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_state;
struct xkb_compose_table;

namespace qv::shell {

// The keyboard as xkbcommon sees it: keymap, state and compose sequences. Shared by
// both backends; each feeds it its keymap, its modifier state and its key codes.
class XkbKeyboard {
public:
    XkbKeyboard();
    ~XkbKeyboard();
    XkbKeyboard(const XkbKeyboard&) = delete;
    XkbKeyboard& operator=(const XkbKeyboard&) = delete;

    xkb_context* context() const { return context_; }
    bool ready() const { return state_ != nullptr; }

    // Takes ownership of `keymap` and of `state` (made for that keymap when null).
    void set_keymap(xkb_keymap* keymap, xkb_state* state = nullptr);
    void update_mask(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                     std::uint32_t depressed_group, std::uint32_t latched_group, std::uint32_t locked_group);
    Modifiers modifiers() const;
    bool repeats(std::uint32_t xkb_keycode) const;

    // `xkb_keycode` is the evdev code plus 8.
    KeyInput key(std::uint32_t xkb_keycode, bool pressed, bool repeat);

private:
    // Waits for the compose table being built since construction and starts using it.
    void take_compose_table();

    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    xkb_compose_state* compose_ = nullptr;
    struct ComposeTableUnref {
        void operator()(xkb_compose_table* table) const;
    };
    Ahead<std::unique_ptr<xkb_compose_table, ComposeTableUnref>> compose_loader_;
    bool compose_taken_ = false;
};

}  // namespace qv::shell
