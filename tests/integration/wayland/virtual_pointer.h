#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include <wayland-client.h>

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
        display_ = wl_display_connect(nullptr);
        if (display_ == nullptr) return;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &listener, this);
        wl_display_roundtrip(display_);
        if (manager_ != nullptr) pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, seat_);
        wl_display_roundtrip(display_);
    }
    ~VirtualPointer() {
        if (pointer_ != nullptr) zwlr_virtual_pointer_v1_destroy(pointer_);
        if (manager_ != nullptr) zwlr_virtual_pointer_manager_v1_destroy(manager_);
        if (seat_ != nullptr) wl_seat_destroy(seat_);
        if (registry_ != nullptr) wl_registry_destroy(registry_);
        if (display_ != nullptr) wl_display_disconnect(display_);
    }
    bool ready() const { return pointer_ != nullptr; }

    // (x, y) in the layout's logical coordinates, which span `extent`.
    void move_to(std::uint32_t x, std::uint32_t y, std::uint32_t extent_x, std::uint32_t extent_y) {
        zwlr_virtual_pointer_v1_motion_absolute(pointer_, now(), x, y, extent_x, extent_y);
        zwlr_virtual_pointer_v1_frame(pointer_);
        wl_display_roundtrip(display_);
    }
    // One edge of a button, for drags.
    void set_button(std::uint32_t button, bool pressed) {
        zwlr_virtual_pointer_v1_button(pointer_, now(), button,
                                       pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        wl_display_roundtrip(display_);
    }
    void click(std::uint32_t button) {
        zwlr_virtual_pointer_v1_button(pointer_, now(), button, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        zwlr_virtual_pointer_v1_button(pointer_, now(), button, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        wl_display_roundtrip(display_);
    }
    // One wheel notch; positive steps scroll down, as the protocol counts.
    void wheel(std::int32_t steps) {
        zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
        zwlr_virtual_pointer_v1_axis_discrete(pointer_, now(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                              wl_fixed_from_int(15 * steps), steps);
        zwlr_virtual_pointer_v1_frame(pointer_);
        wl_display_roundtrip(display_);
    }

private:
    static std::uint32_t now() { return virtual_input_time(); }
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        auto* self = static_cast<VirtualPointer*>(data);
        if (std::string_view(interface) == zwlr_virtual_pointer_manager_v1_interface.name) {
            self->manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        } else if (std::string_view(interface) == wl_seat_interface.name && self->seat_ == nullptr) {
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        }
    }
    static void global_remove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener listener{global, global_remove};

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

}  // namespace qv::test
