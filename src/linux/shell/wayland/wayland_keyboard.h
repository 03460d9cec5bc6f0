#pragma once

#include <cstdint>
#include <optional>

#include "linux/shell/shell.h"
#include "linux/shell/xkb_keyboard.h"

struct wl_keyboard;
struct wl_seat;

namespace qv::shell {

class WaylandLoop;
class WaylandWindow;

// The seat's keyboard: keys and modifiers of the focused window, and key repeat, which
// Wayland leaves to the client.
class WaylandKeyboard {
public:
    explicit WaylandKeyboard(WaylandLoop& loop) : loop_(loop) {}
    ~WaylandKeyboard();
    WaylandKeyboard(const WaylandKeyboard&) = delete;
    WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

    // Follows the seat's keyboard capability.
    void set_available(wl_seat* seat, bool available);
    void forget(const WaylandWindow& window);

    // When the held key repeats next, if one does.
    std::optional<Clock::time_point> repeat_deadline() const { return repeat_at_; }
    // Queues a repeat of the held key once its time has come.
    void repeat_if_due();

private:
    struct Listeners;
    void stop_repeat() {
        repeat_at_.reset();
        repeat_key_ = 0;
    }

    WaylandLoop& loop_;
    wl_keyboard* keyboard_proxy_ = nullptr;
    XkbKeyboard keyboard_;
    Modifiers modifiers_;
    WaylandWindow* focus_ = nullptr;
    std::int32_t repeat_rate_ = 25, repeat_delay_ = 600;
    std::uint32_t repeat_key_ = 0;
    std::optional<Clock::time_point> repeat_at_;
};

}  // namespace qv::shell
