#pragma once

#include <chrono>
#include <cstdint>

#include <wayland-client.h>

#include "integration/wayland/wayland_globals.h"
#include "wayland/wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace qv::test {

// The time stamp of an input event sent by a virtual device, in milliseconds.
inline std::uint32_t virtual_input_time() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A pointer device of our own on the compositor's seat, on its own connection.
class VirtualPointer {
public:
    VirtualPointer() {
        if (globals_.manager() == nullptr) return;
        pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals_.manager(), globals_.seat());
        globals_.roundtrip();
    }
    ~VirtualPointer() {
        if (pointer_ != nullptr) zwlr_virtual_pointer_v1_destroy(pointer_);
    }
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    bool ready() const { return pointer_ != nullptr; }

    // (x, y) in the layout's logical coordinates, which span `extent`.
    void move_to(std::uint32_t x, std::uint32_t y, std::uint32_t extent_x, std::uint32_t extent_y) {
        zwlr_virtual_pointer_v1_motion_absolute(pointer_, now(), x, y, extent_x, extent_y);
        zwlr_virtual_pointer_v1_frame(pointer_);
        globals_.roundtrip();
    }
    // One edge of a button, for drags.
    void set_button(std::uint32_t button, bool pressed) {
        zwlr_virtual_pointer_v1_button(pointer_, now(), button,
                                       pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        globals_.roundtrip();
    }
    void click(std::uint32_t button) {
        zwlr_virtual_pointer_v1_button(pointer_, now(), button, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        zwlr_virtual_pointer_v1_button(pointer_, now(), button, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        globals_.roundtrip();
    }
    // One wheel notch; positive steps scroll down, as the protocol counts.
    void wheel(std::int32_t steps) {
        zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
        zwlr_virtual_pointer_v1_axis_discrete(pointer_, now(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                              wl_fixed_from_int(15 * steps), steps);
        zwlr_virtual_pointer_v1_frame(pointer_);
        globals_.roundtrip();
    }

private:
    static std::uint32_t now() { return virtual_input_time(); }

    WaylandGlobals<zwlr_virtual_pointer_manager_v1, zwlr_virtual_pointer_manager_v1_interface> globals_{
        zwlr_virtual_pointer_manager_v1_destroy};
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

}  // namespace qv::test
