// The compositor's globals and the seat: what the loop binds and when it goes away.

#include <algorithm>
#include <string_view>

#include <wayland-client.h>

#include "linux/shell/wayland/wayland_loop.h"
#include "wayland/fractional-scale-v1-client-protocol.h"
#include "wayland/toplevel-decoration-client-protocol.h"
#include "wayland/viewporter-client-protocol.h"
#include "wayland/xdg-output-unstable-v1-client-protocol.h"
#include "wayland/xdg-shell-client-protocol.h"

namespace qv::shell {

// Static trampolines from the C listener structs into WaylandLoop, where the user data is the loop
// itself.
struct WaylandLoop::Listeners {
    static WaylandLoop& self(void* data) { return *static_cast<WaylandLoop*>(data); }

    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
        self(data).global_added(name, interface, version);
    }
    static void global_remove(void* data, wl_registry*, std::uint32_t name) { self(data).global_removed(name); }
    static constexpr wl_registry_listener registry{global, global_remove};

    // Answering each ping with its serial keeps the compositor from treating the client as
    // unresponsive.
    static void ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
    static constexpr xdg_wm_base_listener wm_base{ping};

    static void capabilities(void* data, wl_seat*, std::uint32_t caps) { self(data).seat_capabilities(caps); }
    // The seat's name is ignored.
    static void seat_name(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener seat{capabilities, seat_name};
};

Status WaylandLoop::setup() {
    registry_ = wl_display_get_registry(display_);
    // The listener is attached before any round trip, so no global announcement is missed.
    wl_registry_add_listener(registry_, &Listeners::registry, this);
    // The first round trip lists the globals, the second their first events (outputs).
    if (Status s = roundtrip(); !s) return s;
    if (Status s = roundtrip(); !s) return s;
    // wl_compositor is bound only at version 4 or later, so an older compositor global also leaves
    // it null and creation fails here.
    if (globals_.compositor == nullptr || globals_.shm == nullptr || globals_.wm_base == nullptr) {
        return fail("the Wayland compositor lacks wl_compositor 4, wl_shm or xdg_wm_base");
    }
    // Runs only after the check above has confirmed that both compositor and shm are bound.
    pointer_->cursors().setup(globals_.compositor, globals_.shm);
    return {};
}

// Dispatch is by interface name; globals the shell does not use are ignored. Example: a wl_seat
// offered at version 9 is bound at 7, and one offered at 5 is bound at 5.
void WaylandLoop::global_added(std::uint32_t name, const char* interface, std::uint32_t version) {
    // Each at the highest version the shell speaks, or the compositor's when lower.
    auto bind = [&](const wl_interface* iface, std::uint32_t max) {
        return wl_registry_bind(registry_, name, iface, std::min(version, max));
    };
    const std::string_view what(interface);
    if (what == wl_compositor_interface.name && version >= 4) {
        globals_.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (what == wl_shm_interface.name) {
        globals_.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (what == xdg_wm_base_interface.name) {
        globals_.wm_base = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(globals_.wm_base, &Listeners::wm_base, this);
    } else if (what == wl_seat_interface.name && globals_.seat == nullptr) {
        globals_.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 7));
        wl_seat_add_listener(globals_.seat, &Listeners::seat, this);
    } else if (what == wl_output_interface.name) {
        // Each output is bound and listened to before it joins outputs_. The unique_ptr keeps its
        // address stable when the vector grows, which the listener's user data relies on.
        auto output = std::make_unique<WaylandOutput>();
        output->global = name;
        output->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
        listen_to_output(*output);
        // Outputs and the xdg-output manager may arrive in either order. A new output asks for
        // xdg-output if the manager is already bound, and a manager that arrives later asks for it
        // on every known output; add_xdg_output skips outputs already done.
        if (globals_.xdg_output_manager != nullptr) add_xdg_output(globals_.xdg_output_manager, *output);
        outputs_.push_back(std::move(output));
    } else if (what == zxdg_output_manager_v1_interface.name) {
        globals_.xdg_output_manager = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
        for (auto& output : outputs_) add_xdg_output(globals_.xdg_output_manager, *output);
    } else if (what == wp_viewporter_interface.name) {
        globals_.viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (what == wp_fractional_scale_manager_v1_interface.name) {
        globals_.fractional_manager =
            static_cast<wp_fractional_scale_manager_v1*>(bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (what == zxdg_decoration_manager_v1_interface.name) {
        globals_.decoration_manager =
            static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
    }
}

// A name that matches no output is ignored.
void WaylandLoop::global_removed(std::uint32_t name) {
    // Of the globals the shell binds, only outputs come and go.
    auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](auto& o) { return o->global == name; });
    if (it == outputs_.end()) return;
    // Windows drop the output from their entered lists before its proxy is destroyed, so none
    // keeps a pointer to a destroyed wl_output.
    for (auto& [surface, window] : windows_) window->output_removed((*it)->output);
    destroy_output(**it);
    outputs_.erase(it);
}

// Both devices are updated from the bitmask each time, so losing a capability drops that device
// and gaining one creates it.
void WaylandLoop::seat_capabilities(std::uint32_t capabilities) {
    pointer_->set_available(globals_.seat, (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0);
    keyboard_->set_available(globals_.seat, (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0);
}

}  // namespace qv::shell
