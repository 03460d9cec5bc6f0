#pragma once

#include <cstdint>
#include <string_view>

#include <wayland-client.h>

namespace qv::test {

// A connection of its own to the compositor with one protocol manager and the seat bound:
// what every virtual device and control client of the tests starts from. The owner makes
// its objects from the manager and destroys them before this goes; the teardown then waits
// for the compositor to take the destroy requests, so a device is gone from the seat once
// its owner is.
// `destroy_manager` is the protocol's own destructor of the manager (its generated
// functions are local to each file that includes the protocol, so it is not a template
// argument).
template <class Manager, const wl_interface& manager_interface>
class WaylandGlobals {
public:
    explicit WaylandGlobals(void (*destroy_manager)(Manager*)) : destroy_manager_(destroy_manager) {
        display_ = wl_display_connect(nullptr);
        if (display_ == nullptr) return;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &listener, this);
        wl_display_roundtrip(display_);
    }
    ~WaylandGlobals() {
        if (manager_ != nullptr) destroy_manager_(manager_);
        if (seat_ != nullptr) wl_seat_destroy(seat_);
        if (registry_ != nullptr) wl_registry_destroy(registry_);
        if (display_ != nullptr) {
            if (wl_display_get_error(display_) == 0) wl_display_roundtrip(display_);
            wl_display_disconnect(display_);
        }
    }
    WaylandGlobals(const WaylandGlobals&) = delete;
    WaylandGlobals& operator=(const WaylandGlobals&) = delete;

    // Whether the compositor offers both the manager and a seat.
    bool bound() const { return manager_ != nullptr && seat_ != nullptr; }
    wl_display* display() const { return display_; }
    Manager* manager() const { return manager_; }
    wl_seat* seat() const { return seat_; }
    bool roundtrip() { return display_ != nullptr && wl_display_roundtrip(display_) >= 0; }

private:
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        auto* self = static_cast<WaylandGlobals*>(data);
        if (std::string_view(interface) == manager_interface.name && self->manager_ == nullptr) {
            self->manager_ = static_cast<Manager*>(wl_registry_bind(registry, name, &manager_interface, 1));
        } else if (std::string_view(interface) == wl_seat_interface.name && self->seat_ == nullptr) {
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        }
    }
    static void global_remove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener listener{global, global_remove};

    void (*destroy_manager_)(Manager*);
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    Manager* manager_ = nullptr;
};

}  // namespace qv::test
