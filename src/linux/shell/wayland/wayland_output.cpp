/*
 * Fills a WaylandOutput from the compositor's wl_output events and, once an xdg-output manager is
 * bound, from xdg-output events, then turns what it gathered into a Monitor. listen_to_output and
 * add_xdg_output give the listeners the WaylandOutput's address as user data, so each handler
 * writes straight into that struct. destroy_output releases both proxies and nulls them. monitor()
 * prefers the xdg-output logical geometry when it has a positive width and derives a fractional
 * scale from it; otherwise it falls back to the wl_output position and integer scale.
 */
#include "linux/shell/wayland/wayland_output.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include <wayland-client.h>

#include "wayland/xdg-output-unstable-v1-client-protocol.h"

namespace qv::shell {
namespace {

// Odd wl_output transforms are the quarter turns (90 and 270, flipped or not), which swap width
// and height; for example, transform 1 is rotated and 2 is not.
bool rotated(std::int32_t transform) { return transform % 2 == 1; }

// Recovers the WaylandOutput passed as listener user data, which is valid only while that object
// stays at the address given to the listener.
WaylandOutput& out(void* data) { return *static_cast<WaylandOutput*>(data); }

// Keeps only the position and transform, and ignores the physical size, subpixel layout, make and
// model.
void output_geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                     const char*, const char*, std::int32_t transform) {
    out(data).x = x;
    out(data).y = y;
    out(data).transform = transform;
}
void output_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
                 std::int32_t refresh) {
    // Only the current mode is kept, because the other advertised modes would otherwise overwrite
    // it.
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    out(data).mode_width = width;
    out(data).mode_height = height;
    out(data).refresh = refresh;
}
void output_done(void* data, wl_output*) { out(data).done = true; }
// A factor below 1 is raised to 1, so the stored integer scale is always at least 1.
void output_scale(void* data, wl_output*, std::int32_t factor) { out(data).scale = std::max(1, factor); }
void output_name(void* data, wl_output*, const char* name) { out(data).name = name; }
void output_description(void*, wl_output*, const char*) {}
constexpr wl_output_listener output_listener{output_geometry, output_mode, output_done,
                                             output_scale,    output_name, output_description};

// Either logical event sets has_logical, but monitor() also requires a positive logical width
// before it uses the logical values.
void xdg_position(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    out(data).logical_x = x;
    out(data).logical_y = y;
    out(data).has_logical = true;
}
void xdg_size(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
    out(data).logical_width = w;
    out(data).logical_height = h;
    out(data).has_logical = true;
}
void xdg_done(void*, zxdg_output_v1*) {}
// wl_output 4 names the output itself; older compositors only through xdg-output.
void xdg_name(void* data, zxdg_output_v1*, const char* name) {
    // Only fills an empty name, so a name that wl_output sent earlier wins.
    if (out(data).name.empty()) out(data).name = name;
}
void xdg_description(void*, zxdg_output_v1*, const char*) {}
constexpr zxdg_output_v1_listener xdg_output_listener{xdg_position, xdg_size, xdg_done, xdg_name, xdg_description};

}  // namespace

// Example: a 2560x1440 mode with transform 0 and a logical width of 1706 gives 2560/1706*120 =
// 180.07, which rounds to 180, so the scale is 1.5, and a logical position of 1706,0 becomes
// 2559,0.
Monitor WaylandOutput::monitor() const {
    Monitor m;
    m.id = global;
    m.name = name;
    std::int32_t w = mode_width, h = mode_height;
    if (rotated(transform)) std::swap(w, h);
    m.width = static_cast<std::uint32_t>(std::max(0, w));
    m.height = static_cast<std::uint32_t>(std::max(0, h));
    m.scale = std::max(1, scale);
    std::int32_t lx = x, ly = y;
    if (has_logical && logical_width > 0) {
        // The logical size tells fractional scales that the integer scale rounds away.
        m.scale = std::round(double(w) / logical_width * 120.0) / 120.0;
        // A zero or negative mode width makes the ratio non-positive, so the integer scale is used
        // instead.
        if (!(m.scale > 0)) m.scale = std::max(1, scale);
        lx = logical_x;
        ly = logical_y;
    }
    // Positions come out in physical pixels: logical or geometry coordinates times the scale,
    // clamped to the int32 range before the cast so an extreme product cannot overflow.
    m.x = static_cast<std::int32_t>(std::clamp(std::round(lx * m.scale), double(INT_MIN), double(INT_MAX)));
    m.y = static_cast<std::int32_t>(std::clamp(std::round(ly * m.scale), double(INT_MIN), double(INT_MAX)));
    // Without a current mode the Monitor has no video mode, and its width and height stay 0.
    if (mode_width > 0) m.mode = VideoMode{m.width, m.height, static_cast<std::uint32_t>(std::max(0, refresh))};
    return m;
}

void listen_to_output(WaylandOutput& output) { wl_output_add_listener(output.output, &output_listener, &output); }

void add_xdg_output(zxdg_output_manager_v1* manager, WaylandOutput& output) {
    // A repeat call for the same output does nothing, because the registry may call this both when
    // the output appears and when the manager appears.
    if (output.xdg != nullptr) return;
    output.xdg = zxdg_output_manager_v1_get_xdg_output(manager, output.output);
    zxdg_output_v1_add_listener(output.xdg, &xdg_output_listener, &output);
}

// Destroys the xdg-output before the wl_output it was made from, and nulls both so a second call
// does nothing.
void destroy_output(WaylandOutput& output) {
    if (output.xdg != nullptr) zxdg_output_v1_destroy(output.xdg);
    if (output.output != nullptr) wl_output_destroy(output.output);
    output.xdg = nullptr;
    output.output = nullptr;
}

}  // namespace qv::shell
