#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "integration/wayland/virtual_pointer.h"
#include "integration/wayland/wayland_globals.h"
#include "test-wayland/virtual-keyboard-unstable-v1-client-protocol.h"

namespace qv::test {

// A keyboard device of our own on the compositor's seat, with a keymap compiled from xkb
// layout names and one layout group held active, so that key codes type what that layout
// types, as on a user's keyboard. The compositor hands the keymap to the focused client
// with the first key. Keys are evdev codes.
class VirtualKeyboard {
public:
    enum Modifier : std::uint8_t { Ctrl = 1, Shift = 2 };

    VirtualKeyboard(const char* layouts, std::uint32_t group) : group_(group) {
        std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                           xkb_context_unref);
        if (!context) return;
        const xkb_rule_names names{"evdev", "pc105", layouts, nullptr, nullptr};
        std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
            xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), xkb_keymap_unref);
        if (!keymap || group >= xkb_keymap_num_layouts(keymap.get())) return;
        ctrl_ = mask(keymap.get(), XKB_MOD_NAME_CTRL);
        shift_ = mask(keymap.get(), XKB_MOD_NAME_SHIFT);
        std::unique_ptr<char, decltype(&std::free)> text(
            xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1), std::free);
        if (!text) return;

        if (!globals_.bound()) return;
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals_.manager(), globals_.seat());

        // The compositor maps the keymap from a file; the terminating zero is part of it.
        const std::size_t size = std::strlen(text.get()) + 1;
        const int fd = memfd_create("qv-test-keymap", MFD_CLOEXEC);
        if (fd < 0) return;
        bool written = ftruncate(fd, off_t(size)) == 0;
        for (std::size_t done = 0; written && done < size;) {
            const ssize_t n = pwrite(fd, text.get() + done, size - done, off_t(done));
            written = n > 0;
            if (written) done += std::size_t(n);
        }
        if (written) {
            zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, std::uint32_t(size));
            set_modifiers(0);
            ready_ = globals_.roundtrip();
        }
        close(fd);
    }
    ~VirtualKeyboard() {
        if (keyboard_ != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard_);
    }
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    bool ready() const { return ready_; }

    // Presses and releases each key in turn with the modifiers held; returns once the
    // compositor has taken them all.
    bool press(std::initializer_list<std::uint32_t> keys, std::uint8_t modifiers = 0) {
        if (!ready_) return false;
        const std::uint32_t held = depressed(modifiers);
        if (held != 0) set_modifiers(held);
        for (std::uint32_t key : keys) {
            zwp_virtual_keyboard_v1_key(keyboard_, now(), key, WL_KEYBOARD_KEY_STATE_PRESSED);
            zwp_virtual_keyboard_v1_key(keyboard_, now(), key, WL_KEYBOARD_KEY_STATE_RELEASED);
        }
        if (held != 0) set_modifiers(0);
        return globals_.roundtrip();
    }

    // Holds the modifiers down (none: lets them go) until the next call, for a pointer
    // gesture made with them; returns once the compositor has taken the change.
    bool hold(std::uint8_t modifiers) {
        if (!ready_) return false;
        set_modifiers(depressed(modifiers));
        return globals_.roundtrip();
    }

private:
    std::uint32_t depressed(std::uint8_t modifiers) const {
        return (modifiers & Ctrl ? ctrl_ : 0) | (modifiers & Shift ? shift_ : 0);
    }
    static std::uint32_t mask(xkb_keymap* keymap, const char* name) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
        return index == XKB_MOD_INVALID ? 0 : std::uint32_t{1} << index;
    }
    // The group is locked, so it stays active between keys as a chosen layout does.
    void set_modifiers(std::uint32_t held) { zwp_virtual_keyboard_v1_modifiers(keyboard_, held, 0, 0, group_); }

    static std::uint32_t now() { return virtual_input_time(); }

    std::uint32_t group_ = 0;
    std::uint32_t ctrl_ = 0, shift_ = 0;
    bool ready_ = false;
    WaylandGlobals<zwp_virtual_keyboard_manager_v1, zwp_virtual_keyboard_manager_v1_interface> globals_{
        zwp_virtual_keyboard_manager_v1_destroy};
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
};

}  // namespace qv::test
