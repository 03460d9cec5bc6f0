/*
 * Turns wl_pointer events into window events queued on the loop. enter and leave track which
 * window the pointer is over. Surface coordinates are multiplied by that window's scale factor to
 * give physical pixels, and Linux button codes are mapped to PointerButton. Scroll values add up
 * until a frame event flushes them through emit_wheel; on versions without frames, each axis event
 * flushes them. The loop creates and drops the wl_pointer through set_available as seat
 * capabilities change, and windows call refresh_cursor and forget to keep the cursor and focus in
 * step.
 */
#include "linux/shell/wayland/wayland_pointer.h"

#include <linux/input-event-codes.h>

#include <wayland-client.h>

#include "linux/shell/wayland/wayland_loop.h"

namespace qv::shell {

struct WaylandPointer::Listeners {
    static WaylandPointer& self(void* data) { return *static_cast<WaylandPointer*>(data); }

    // The serial is kept because setting the cursor image needs the latest enter serial. An
    // unknown surface leaves focus null, so later motion, buttons and wheel are dropped.
    static void enter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
        WaylandPointer& p = self(data);
        p.serial_ = serial;
        p.focus_ = p.loop_.find(surface);
        if (p.focus_ == nullptr) return;
        p.refresh_cursor(*p.focus_);
        const double s = p.focus_->scale_factor();
        // Enter also posts a move, so the window knows the position before any motion; for
        // example, surface x 10.5 at scale 2 becomes 21.
        p.loop_.post(p.focus_->id(), PointerMoved{wl_fixed_to_double(x) * s, wl_fixed_to_double(y) * s});
    }
    static void leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
        WaylandPointer& p = self(data);
        // Focus is cleared even if it was already null, so nothing is posted until the next enter.
        if (p.focus_ != nullptr) p.loop_.post(p.focus_->id(), PointerLeft{});
        p.focus_ = nullptr;
    }
    static void motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        WaylandPointer& p = self(data);
        if (p.focus_ == nullptr) return;
        const double s = p.focus_->scale_factor();
        p.loop_.post(p.focus_->id(), PointerMoved{wl_fixed_to_double(x) * s, wl_fixed_to_double(y) * s});
    }
    static void button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                       std::uint32_t state) {
        WaylandPointer& p = self(data);
        if (p.focus_ == nullptr) return;
        // Any code other than the five listed becomes Other.
        PointerButton which = PointerButton::Other;
        switch (button) {
            case BTN_LEFT:
                which = PointerButton::Left;
                break;
            case BTN_RIGHT:
                which = PointerButton::Right;
                break;
            case BTN_MIDDLE:
                which = PointerButton::Middle;
                break;
            case BTN_SIDE:
                which = PointerButton::Back;
                break;
            case BTN_EXTRA:
                which = PointerButton::Forward;
                break;
            default:
                break;
        }
        // Any state other than pressed counts as a release.
        p.loop_.post(p.focus_->id(), ButtonInput{which, state == WL_POINTER_BUTTON_STATE_PRESSED});
    }
    // Values add up over the axis events of one frame; for example, vertical values of 10 and 5
    // leave axis_dy_ at -15.
    static void axis(void* data, wl_pointer* pointer, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
        WaylandPointer& p = self(data);
        // The protocol's positive values scroll down and right.
        if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
            p.axis_dy_ -= wl_fixed_to_double(value);
        else
            p.axis_dx_ -= wl_fixed_to_double(value);
        p.axis_pending_ = true;
        // Before version 5 no frame event groups the axes.
        if (wl_pointer_get_version(pointer) < WL_POINTER_FRAME_SINCE_VERSION) p.emit_wheel();
    }
    // Closes a group of axis events; emit_wheel returns at once if no axis event arrived since the
    // last flush.
    static void frame(void* data, wl_pointer*) { self(data).emit_wheel(); }
    static void axis_source(void*, wl_pointer*, std::uint32_t) {}
    static void axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    // Counts notches with the same sign flip as axis, so one notch down gives discrete_dy_ -1.
    // emit_wheel prefers these counts over the smooth values.
    static void axis_discrete(void* data, wl_pointer*, std::uint32_t axis, std::int32_t discrete) {
        WaylandPointer& p = self(data);
        if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
            p.discrete_dy_ -= discrete;
        else
            p.discrete_dx_ -= discrete;
        p.axis_pending_ = true;
    }
    // Left empty, so discrete steps come only from axis_discrete.
    static void axis_value120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
    // The initializer order must match the protocol's event order, because the listener is a
    // struct of function pointers filled by position.
    static constexpr wl_pointer_listener listener{enter, leave,       motion,    button,        axis,
                                                  frame, axis_source, axis_stop, axis_discrete, axis_value120};
};

WaylandPointer::~WaylandPointer() {
    if (pointer_ != nullptr) wl_pointer_destroy(pointer_);
}

// Creating only when absent and destroying only when present makes repeated capability events with
// the same bits harmless. Losing the pointer also clears focus, since its events stop.
void WaylandPointer::set_available(wl_seat* seat, bool available) {
    if (available && pointer_ == nullptr) {
        pointer_ = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer_, &Listeners::listener, this);
    } else if (!available && pointer_ != nullptr) {
        wl_pointer_destroy(pointer_);
        pointer_ = nullptr;
        focus_ = nullptr;
    }
}

void WaylandPointer::refresh_cursor(const WaylandWindow& window) {
    // Does nothing without a pointer or when another window or none has focus, so a window may
    // call this on any cursor change.
    if (pointer_ == nullptr || focus_ != &window) return;
    cursors_.show(pointer_, serial_, window.scale_factor(), window.custom_cursor().get(), window.named_cursor());
}

// Clears focus only if it is this window, so no later event is posted through a pointer to a
// destroyed window.
void WaylandPointer::forget(const WaylandWindow& window) {
    if (focus_ == &window) focus_ = nullptr;
}

// Notches are posted unscaled as Lines, and smooth values as Pixels times the window scale; for
// example, a frame with vertical axis 15 and no notches gives Pixels dy -30 at scale 2. The sums
// are cleared even without focus, so they never carry into the next frame.
void WaylandPointer::emit_wheel() {
    if (!axis_pending_) return;
    axis_pending_ = false;
    if (focus_ != nullptr) {
        // A wheel's notches when it has them, else the touchpad's distance.
        if (discrete_dx_ != 0 || discrete_dy_ != 0) {
            loop_.post(focus_->id(), WheelInput{WheelUnit::Lines, double(discrete_dx_), double(discrete_dy_)});
        } else if (axis_dx_ != 0 || axis_dy_ != 0) {
            const double s = focus_->scale_factor();
            loop_.post(focus_->id(), WheelInput{WheelUnit::Pixels, axis_dx_ * s, axis_dy_ * s});
        }
    }
    axis_dx_ = axis_dy_ = 0;
    discrete_dx_ = discrete_dy_ = 0;
}

}  // namespace qv::shell
