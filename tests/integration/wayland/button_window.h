/*
 * Opens its own Wayland connection and binds compositor, shm, xdg_wm_base, seat and wlr virtual
 * pointer manager in one roundtrip, then maps an xdg toplevel whose buffer is redrawn at every
 * size the compositor configures. Tests drive it through dispatch_until, which pumps the
 * connection with the prepare-read, poll, read cycle. bring_pointer_in waits for a tiled configure
 * and a presented frame, then steers the virtual pointer until an enter and a motion inside have
 * both arrived. Button events collect in the public buttons vector, while enter, leave and motion
 * only maintain the entered_ and moved_inside_ flags.
 */
#pragma once

// A test window on the harness's sway that records the pointer buttons it receives.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"
#include "wayland/wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "wayland/xdg-shell-client-protocol.h"

namespace qv::test {

using namespace std::chrono_literals;

// The time a client sees is the compositor's business (sway stamps presses with its own
// clock), so only the button and its state are compared.
struct ButtonEvent {
    std::uint32_t button, state;
    bool operator==(const ButtonEvent&) const = default;
};

// Used by gtest to print mismatched events, with the button in hex.
inline void PrintTo(const ButtonEvent& e, std::ostream* out) {
    *out << "{button 0x" << std::hex << e.button << std::dec << ", state " << e.state << "}";
}

// A plain window on the test compositor that records the pointer buttons it receives, and
// a virtual pointer of its own that lives as long as the window: the seat has a pointer
// only while some pointer device exists, and this one moves the cursor onto the window.
class ButtonWindow {
public:
    // Construction stops early, leaving ready_ false, when the connection fails or any of the five
    // globals is absent. Null members are skipped by the destructor.
    ButtonWindow() {
        display_ = wl_display_connect(nullptr);
        if (display_ == nullptr) return;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registry_listener, this);
        wl_display_roundtrip(display_);
        if (!compositor_ || !shm_ || !wm_base_ || !seat_ || !pointer_manager_) return;

        mover_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointer_manager_, seat_);
        surface_ = wl_compositor_create_surface(compositor_);
        xdg_surface_ = xdg_wm_base_get_xdg_surface(wm_base_, surface_);
        xdg_surface_add_listener(xdg_surface_, &surface_listener, this);
        toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
        xdg_toplevel_add_listener(toplevel_, &toplevel_listener, this);
        xdg_toplevel_set_app_id(toplevel_, "quorvelle-task-button-test");
        // The first commit carries no buffer. Under xdg-shell it asks the compositor for the
        // initial configure.
        wl_surface_commit(surface_);
        ready_ = true;
    }
    // Objects go before the globals that created them, and the connection is closed last.
    ~ButtonWindow() {
        if (pointer_) wl_pointer_destroy(pointer_);
        if (mover_) zwlr_virtual_pointer_v1_destroy(mover_);
        if (toplevel_) xdg_toplevel_destroy(toplevel_);
        if (xdg_surface_) xdg_surface_destroy(xdg_surface_);
        if (surface_) wl_surface_destroy(surface_);
        if (buffer_) wl_buffer_destroy(buffer_);
        if (pointer_manager_) zwlr_virtual_pointer_manager_v1_destroy(pointer_manager_);
        if (seat_) wl_seat_destroy(seat_);
        if (wm_base_) xdg_wm_base_destroy(wm_base_);
        if (shm_) wl_shm_destroy(shm_);
        if (compositor_) wl_compositor_destroy(compositor_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }

    bool ready() const { return ready_; }

    // Dispatches events until `done` holds or the deadline passes; `poke` runs every
    // 200 ms meanwhile.
    bool dispatch_until(const std::function<bool()>& done, const std::function<void()>& poke = {}) {
        // Waits at most 15 s in all, checking the socket in 50 ms slices.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        auto next_poke = std::chrono::steady_clock::now();
        while (!done()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            if (poke && now >= next_poke) {
                poke();
                next_poke = now + 200ms;
            }
            while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
            wl_display_flush(display_);
            pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
            // Each successful prepare_read is matched by either read_events or cancel_read.
            if (::poll(&fd, 1, 50) > 0) {
                wl_display_read_events(display_);
            } else {
                wl_display_cancel_read(display_);
            }
            // A negative result means the connection failed, so waiting stops.
            if (wl_display_dispatch_pending(display_) < 0) return false;
        }
        return true;
    }

    // Moves the cursor over each output in turn until the window has the pointer. Only once
    // the compositor has shown the window at its tiled size: a pointer that entered it
    // earlier may be taken away when the layout settles. The pointer counts as in once it
    // has moved inside the window.
    bool bring_pointer_in() {
        // configured_ becomes true only once a configure with a real size has been drawn.
        if (!dispatch_until([&] { return configured_; })) return false;
        bool shown = false;
        // The frame callback fires once the compositor has shown the committed content, so the
        // window is on screen at its tiled size.
        wl_callback* frame = wl_surface_frame(surface_);
        wl_callback_add_listener(frame, &frame_listener, &shown);
        wl_surface_commit(surface_);
        if (!dispatch_until([&] { return shown; })) return false;

        int turn = 0;
        // Cleared so that a motion seen before this call does not count.
        moved_inside_ = false;
        return dispatch_until([&] { return entered_ && moved_inside_; },
                              [&] {
                                  // The harness lays out 1920x1080 and, right of it, 1280x720 logical;
                                  // every poke moves a little so that it is a motion.
                                  const bool first = (turn / 2) % 2 == 0;
                                  const std::uint32_t wiggle = turn++ % 2;
                                  // The extent 3200x1080 spans both logical outputs side by side,
                                  // so the coordinates are layout pixels.
                                  zwlr_virtual_pointer_v1_motion_absolute(mover_, 0, (first ? 960 : 2560) + wiggle,
                                                                          first ? 540 : 360, 3200, 1080);
                                  zwlr_virtual_pointer_v1_frame(mover_);
                              });
    }

    // Every button press and release this client's pointer receives, in arrival order.
    std::vector<ButtonEvent> buttons;

private:
    static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        auto* self = static_cast<ButtonWindow*>(data);
        const std::string_view iface = interface;
        if (iface == wl_compositor_interface.name) {
            self->compositor_ =
                static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
        } else if (iface == wl_shm_interface.name) {
            self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (iface == xdg_wm_base_interface.name) {
            self->wm_base_ = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
            xdg_wm_base_add_listener(self->wm_base_, &wm_base_listener, self);
        } else if (iface == wl_seat_interface.name && !self->seat_) {
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            wl_seat_add_listener(self->seat_, &seat_listener, self);
        } else if (iface == zwlr_virtual_pointer_manager_v1_interface.name) {
            self->pointer_manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        }
    }
    static void on_global_remove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registry_listener{on_global, on_global_remove};

    // Answering pings keeps the compositor from treating the window as unresponsive.
    static void on_ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
    static constexpr xdg_wm_base_listener wm_base_listener{on_ping};

    static void on_capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
        auto* self = static_cast<ButtonWindow*>(data);
        // The pointer is fetched once; later capability events do not create another.
        if ((caps & WL_SEAT_CAPABILITY_POINTER) && !self->pointer_) {
            self->pointer_ = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(self->pointer_, &pointer_listener, self);
        }
    }
    static void on_seat_name(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener seat_listener{on_capabilities, on_seat_name};

    static void on_enter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t, wl_fixed_t) {
        auto* self = static_cast<ButtonWindow*>(data);
        // Only an enter onto this window's own surface counts.
        if (surface == self->surface_) self->entered_ = true;
    }
    static void on_leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
        auto* self = static_cast<ButtonWindow*>(data);
        // Both flags drop, so bring_pointer_in needs a fresh enter followed by a motion.
        self->entered_ = false;
        self->moved_inside_ = false;
    }
    static void on_motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {
        auto* self = static_cast<ButtonWindow*>(data);
        // Motion before an enter is ignored.
        if (self->entered_) self->moved_inside_ = true;
    }
    static void on_button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                          std::uint32_t state) {
        static_cast<ButtonWindow*>(data)->buttons.push_back({button, state});
    }
    static void on_axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
    // The seat is bound at version 1, so only these version-1 pointer events are delivered.
    static constexpr wl_pointer_listener pointer_listener{
        .enter = on_enter, .leave = on_leave, .motion = on_motion, .button = on_button, .axis = on_axis};

    static void on_surface_configure(void* data, xdg_surface* surface, std::uint32_t serial) {
        auto* self = static_cast<ButtonWindow*>(data);
        // The ack is sent first; the buffer commit that follows carries it at the latest size.
        xdg_surface_ack_configure(surface, serial);
        self->attach_buffer();
        // The initial configure without a size still gets a 200x200 buffer, but only a tiled size
        // marks the window configured.
        if (self->tiled_) self->configured_ = true;
    }
    static void on_frame_done(void* data, wl_callback* callback, std::uint32_t) {
        *static_cast<bool*>(data) = true;
        wl_callback_destroy(callback);
    }
    static constexpr wl_callback_listener frame_listener{on_frame_done};

    static constexpr ::xdg_surface_listener surface_listener{on_surface_configure};

    static void on_toplevel_configure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
        auto* self = static_cast<ButtonWindow*>(data);
        // A 0x0 configure leaves the size to the client, so the previous size is kept.
        if (width > 0 && height > 0) {
            self->width_ = width;
            self->height_ = height;
            self->tiled_ = true;
        }
    }
    static void on_close(void*, xdg_toplevel*) {}
    static constexpr xdg_toplevel_listener toplevel_listener{.configure = on_toplevel_configure, .close = on_close};

    void attach_buffer() {
        // For the default 200x200: stride 800, size 160,000 bytes. The memfd starts zero-filled,
        // so the XRGB buffer is black.
        const std::int32_t stride = width_ * 4;
        const std::size_t size = static_cast<std::size_t>(stride) * height_;
        const int fd = ::memfd_create("task-button-test", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) return;
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(size));
        // The earlier buffer is released before it is replaced.
        if (buffer_) wl_buffer_destroy(buffer_);
        buffer_ = wl_shm_pool_create_buffer(pool, 0, width_, height_, stride, WL_SHM_FORMAT_XRGB8888);
        // The pool and descriptor can go at once; the buffer keeps the memory mapped on the
        // compositor's side.
        wl_shm_pool_destroy(pool);
        ::close(fd);
        wl_surface_attach(surface_, buffer_, 0, 0);
        wl_surface_damage(surface_, 0, 0, width_, height_);
        wl_surface_commit(surface_);
    }

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wm_base_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    zwlr_virtual_pointer_manager_v1* pointer_manager_ = nullptr;
    zwlr_virtual_pointer_v1* mover_ = nullptr;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdg_surface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    // The size drawn until the compositor gives one of its own.
    std::int32_t width_ = 200, height_ = 200;
    bool entered_ = false;
    bool moved_inside_ = false;
    bool tiled_ = false;       // told a size of its own
    bool configured_ = false;  // and drawn at it
    bool ready_ = false;
};

}  // namespace qv::test
