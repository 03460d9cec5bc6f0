/*
 * Turns wl_keyboard events into window events for the focused WaylandWindow and runs key repeat on
 * the client side. The keymap the compositor sends is compiled into the XkbKeyboard, which turns
 * key codes into KeyInput events and modifier masks into Modifiers; results go to the loop through
 * post. Focus follows enter and leave. key records which key repeats and when. repeat_if_due,
 * called by the loop, sends repeats until the key is released, focus leaves, the window is
 * forgotten or the keyboard goes away.
 */
#include "linux/shell/wayland/wayland_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "linux/shell/wayland/wayland_loop.h"

namespace qv::shell {

struct WaylandKeyboard::Listeners {
    static WaylandKeyboard& self(void* data) { return *static_cast<WaylandKeyboard*>(data); }

    // A keymap not in xkb text format, an empty one, or one arriving with no xkb context is
    // refused. The descriptor is still closed, because it now belongs to this client.
    static void keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        WaylandKeyboard& k = self(data);
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || k.keyboard_.context() == nullptr || size == 0) {
            close(fd);
            return;
        }
        // The descriptor is closed right after mapping either way; the mapping alone is needed
        // from here on.
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (map == MAP_FAILED) return;
        // The text need not end within the size the compositor gave.
        const char* text = static_cast<const char*>(map);
        xkb_keymap* km = xkb_keymap_new_from_buffer(k.keyboard_.context(), text, strnlen(text, size),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        munmap(map, size);
        // A failed compile hands null to set_keymap.
        k.keyboard_.set_keymap(km);
    }
    static void enter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
        WaylandKeyboard& k = self(data);
        // For a surface that is not a window of this loop, focus_ becomes null, and key events are
        // then dropped.
        k.focus_ = k.loop_.find(surface);
        if (k.focus_ != nullptr) k.loop_.post(k.focus_->id(), FocusChanged{true});
    }
    static void leave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
        WaylandKeyboard& k = self(data);
        if (k.focus_ != nullptr) k.loop_.post(k.focus_->id(), FocusChanged{false});
        k.focus_ = nullptr;
        // Repeat stops with focus, so a key held while focus leaves does not keep repeating.
        k.stop_repeat();
    }
    static void key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
        WaylandKeyboard& k = self(data);
        if (k.focus_ == nullptr) return;
        const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
        // Wayland sends evdev codes and xkb keycodes are 8 higher, so KEY_A (30) becomes 38.
        const std::uint32_t code = key + 8;  // evdev to xkb
        k.loop_.post(k.focus_->id(), k.keyboard_.key(code, pressed, false));
        // Each new press that repeats restarts the timer on that key, so holding two keys repeats
        // only the later one. A rate of 0 starts no repeat.
        if (pressed && k.repeat_rate_ > 0 && k.keyboard_.repeats(code)) {
            k.repeat_key_ = code;
            k.repeat_at_ = Clock::now() + std::chrono::milliseconds(k.repeat_delay_);
        } else if (!pressed && code == k.repeat_key_) {
            k.stop_repeat();
        }
    }
    static void modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                          std::uint32_t locked, std::uint32_t group) {
        WaylandKeyboard& k = self(data);
        k.keyboard_.update_mask(depressed, latched, locked, 0, 0, group);
        const Modifiers now = k.keyboard_.modifiers();
        // An event is posted only when the derived Modifiers change, so a mask update that alters
        // no reported modifier sends nothing.
        if (now == k.modifiers_) return;
        k.modifiers_ = now;
        if (k.focus_ != nullptr) k.loop_.post(k.focus_->id(), ModifiersChanged{now});
    }
    static void repeat_info(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
        // Negative values are clamped to 0. A rate of 0 then keeps key from starting any repeat.
        self(data).repeat_rate_ = std::max(0, rate);
        self(data).repeat_delay_ = std::max(0, delay);
    }
    static constexpr wl_keyboard_listener listener{keymap, enter, leave, key, modifiers, repeat_info};
};

WaylandKeyboard::~WaylandKeyboard() {
    if (keyboard_proxy_ != nullptr) wl_keyboard_destroy(keyboard_proxy_);
}

void WaylandKeyboard::set_available(wl_seat* seat, bool available) {
    if (available && keyboard_proxy_ == nullptr) {
        keyboard_proxy_ = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(keyboard_proxy_, &Listeners::listener, this);
    } else if (!available && keyboard_proxy_ != nullptr) {
        wl_keyboard_destroy(keyboard_proxy_);
        keyboard_proxy_ = nullptr;
        focus_ = nullptr;
        stop_repeat();
    }
}

void WaylandKeyboard::forget(const WaylandWindow& window) {
    // Only the focused window matters; forgetting any other window leaves focus and repeat alone.
    if (focus_ != &window) return;
    focus_ = nullptr;
    stop_repeat();
}

void WaylandKeyboard::repeat_if_due() {
    // Nothing happens before the deadline, or when focus has been lost.
    if (!repeat_at_ || Clock::now() < *repeat_at_ || focus_ == nullptr) return;
    // A repeat is sent as a press with the repeat flag set. The next one is due 1000 / rate ms
    // after this one's scheduled time, 40 ms at rate 25, and max(1, rate) keeps the division
    // valid.
    loop_.post(focus_->id(), keyboard_.key(repeat_key_, true, true));
    // A late wake-up repeats once, not once for every interval it missed.
    repeat_at_ = std::max(*repeat_at_ + std::chrono::milliseconds(1000 / std::max(1, repeat_rate_)), Clock::now());
}

}  // namespace qv::shell
