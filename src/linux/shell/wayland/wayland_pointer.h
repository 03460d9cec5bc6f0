#pragma once

#include <cstdint>

#include "linux/shell/wayland/wayland_cursors.h"

struct wl_pointer;
struct wl_seat;

namespace qv::shell {

class WaylandLoop;
class WaylandWindow;

// The seat's pointer: motion, buttons and wheel of the window it is over, in that
// window's physical pixels, and the cursor it shows there.
class WaylandPointer {
public:
    explicit WaylandPointer(WaylandLoop& loop) : loop_(loop) {}
    ~WaylandPointer();
    WaylandPointer(const WaylandPointer&) = delete;
    WaylandPointer& operator=(const WaylandPointer&) = delete;

    // Follows the seat's pointer capability.
    void set_available(wl_seat* seat, bool available);
    WaylandCursors& cursors() { return cursors_; }
    // Shows the window's cursor again, when the pointer is over it.
    void refresh_cursor(const WaylandWindow& window);
    void forget(const WaylandWindow& window);

private:
    struct Listeners;
    // Queues the wheel motion gathered over one pointer frame.
    void emit_wheel();

    WaylandLoop& loop_;
    wl_pointer* pointer_ = nullptr;
    WaylandWindow* focus_ = nullptr;
    std::uint32_t serial_ = 0;
    double axis_dx_ = 0, axis_dy_ = 0;
    std::int32_t discrete_dx_ = 0, discrete_dy_ = 0;
    bool axis_pending_ = false;
    WaylandCursors cursors_;
};

}  // namespace qv::shell
