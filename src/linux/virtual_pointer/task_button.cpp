/*
 * Clicks the Task mouse button once through a wlr virtual pointer on a Wayland connection opened
 * for this call alone. Session gathers every object created along the way, so any early return
 * releases them through its destructor in reverse order. press_task_button connects, reads the
 * registry on a private queue, binds the seat and the virtual pointer manager, sends a press and a
 * release, and finishes with a round trip.
 */
#include "linux/virtual_pointer/task_button.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "linux/virtual_pointer/wayland_connection.h"
#include "wayland/wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace qv {

namespace {

// One registry announcement, with the interface name copied into a std::string.
struct Global {
    std::uint32_t name;
    std::string interface;
    std::uint32_t version;
};

void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    static_cast<std::vector<Global>*>(data)->push_back({name, interface, version});
}
// Removals are ignored: the list is only read right after the first round trip.
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener registry_listener{on_global, on_global_remove};

// Seat events are accepted and ignored.
void on_capabilities(void*, wl_seat*, std::uint32_t) {}
void on_seat_name(void*, wl_seat*, const char*) {}
constexpr wl_seat_listener seat_listener{on_capabilities, on_seat_name};

// Everything of one call, released in reverse order however the call ends.
struct Session {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_display* wrapper = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    std::vector<Global> globals;

    // Proxies go first, then the wrapper and the queue, and the display last, as every proxy
    // belongs to the display's connection.
    ~Session() {
        if (manager) zwlr_virtual_pointer_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (registry) wl_registry_destroy(registry);
        if (wrapper) wl_proxy_wrapper_destroy(wrapper);
        if (queue) wl_event_queue_destroy(queue);
        if (display) wl_display_disconnect(display);
    }

    Status round_trip() {
        // A negative result means the connection failed; the protocol error code is used, or EPIPE
        // when the display reports none.
        if (wl_display_roundtrip_queue(display, queue) >= 0) return {};
        const int code = wl_display_get_error(display);
        return fail(Error::system(code != 0 ? code : EPIPE, "Wayland connection"));
    }

    // The first global with a matching interface name decides: one that is too old fails without
    // looking further. The bind uses the requested version, not the advertised one.
    Result<void*> bind(const wl_interface& interface, std::uint32_t version) {
        for (const Global& global : globals) {
            if (global.interface != interface.name) continue;
            if (global.version < version) return fail("the requested version of the global is not supported");
            return wl_registry_bind(registry, global.name, &interface, version);
        }
        return fail("the requested global was not found in the registry");
    }
};

}  // namespace

Status press_task_button(bool settle) {
    Session session;
    auto display = connect_wayland_display();
    if (!display) return std::unexpected(display.error());
    session.display = *display;

    // A queue of our own, so that nothing else dispatched on this connection can run our
    // listeners, and ours cannot run anyone else's.
    session.queue = wl_display_create_queue(session.display);
    // Objects created through the wrapper, the registry and what is bound from it, deliver their
    // events on the private queue.
    session.wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(session.display));
    if (session.queue == nullptr || session.wrapper == nullptr) return fail(Error::from_errno("Wayland connection"));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(session.wrapper), session.queue);
    session.registry = wl_display_get_registry(session.wrapper);
    wl_registry_add_listener(session.registry, &registry_listener, &session.globals);
    // This round trip delivers the registry's announcements into `globals` through on_global.
    if (Status done = session.round_trip(); !done) return done;

    auto seat = session.bind(wl_seat_interface, 1);
    if (!seat) return std::unexpected(seat.error());
    session.seat = static_cast<wl_seat*>(*seat);
    wl_seat_add_listener(session.seat, &seat_listener, nullptr);
    auto manager = session.bind(zwlr_virtual_pointer_manager_v1_interface, 1);
    if (!manager) return std::unexpected(manager.error());
    session.manager = static_cast<zwlr_virtual_pointer_manager_v1*>(*manager);

    if (settle) {
        // Two more round trips before the press.
        for (int i = 0; i < 2; ++i) {
            if (Status done = session.round_trip(); !done) return done;
        }
    }

    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(session.manager, session.seat);
    // Press at time 0 and release at 1 ms, each closed by a frame so the compositor handles it as
    // its own pointer event.
    zwlr_virtual_pointer_v1_button(pointer, 0, task_button_code, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer);
    zwlr_virtual_pointer_v1_button(pointer, 1, task_button_code, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(session.manager);
    // Cleared so the destructor does not destroy the manager a second time.
    session.manager = nullptr;
    // The compositor has handled the press once this returns.
    return session.round_trip();
}

}  // namespace qv
