/*
 * Builds the list of monitors and picks one by position. With RandR, `randr_monitors` asks for the
 * active monitors on the root window, copies each one's rectangle and name, and uses
 * `current_mode` to look up the mode of its first output. `query_monitors` falls back to one
 * whole-screen monitor whenever that list is empty. `monitor_under_pointer` and `nearest_monitor`
 * then choose from whatever list the caller keeps, in that list's order.
 */
#include "linux/shell/x11/x11_monitors.h"

#include <algorithm>
#include <cstdint>

#include <xcb/randr.h>

#include "linux/xcb/xcb_reply.h"

namespace qv::shell {
namespace {

// Only the monitor's first output is used. It is followed from output to CRTC to the CRTC's mode
// id, and that id is looked up in the screen resources. Any empty or failed step gives no mode.
std::optional<VideoMode> current_mode(xcb_connection_t* connection, const xcb_randr_monitor_info_t& info,
                                      const xcb_randr_get_screen_resources_current_reply_t& resources) {
    if (xcb_randr_monitor_info_outputs_length(&info) <= 0) return std::nullopt;
    xcb_randr_output_t output = xcb_randr_monitor_info_outputs(&info)[0];
    XcbPtr<xcb_randr_get_output_info_reply_t> out(xcb_randr_get_output_info_reply(
        connection, xcb_randr_get_output_info(connection, output, resources.config_timestamp), nullptr));
    if (!out || out->crtc == XCB_NONE) return std::nullopt;
    XcbPtr<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
        connection, xcb_randr_get_crtc_info(connection, out->crtc, resources.config_timestamp), nullptr));
    if (!crtc) return std::nullopt;
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(&resources);
    const int count = xcb_randr_get_screen_resources_current_modes_length(&resources);
    for (int i = 0; i < count; ++i) {
        if (modes[i].id != crtc->mode) continue;
        VideoMode mode{modes[i].width, modes[i].height, 0};
        // Refresh is the dot clock divided by the pixels per frame, times 1000 for millihertz. For
        // example, 148500000 × 1000 / (2200 × 1125) = 60000. A zero total leaves the rate at 0
        // instead of dividing by zero.
        const std::uint64_t total = std::uint64_t{modes[i].htotal} * modes[i].vtotal;
        if (total != 0) {
            mode.refresh_millihertz = static_cast<std::uint32_t>(std::uint64_t{modes[i].dot_clock} * 1000 / total);
        }
        return mode;
    }
    return std::nullopt;
}

std::vector<Monitor> randr_monitors(xcb_connection_t* connection, xcb_window_t root, double scale) {
    std::vector<Monitor> list;
    XcbPtr<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
    if (!reply) return list;
    // If this request fails, the monitors are still listed, just without modes.
    XcbPtr<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
        connection, xcb_randr_get_screen_resources_current(connection, root), nullptr));
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        Monitor m;
        // The id is the monitor's name atom. The readable name below is that atom resolved, and it
        // stays empty if the lookup fails.
        m.id = info.name;
        m.x = info.x;
        m.y = info.y;
        m.width = info.width;
        m.height = info.height;
        m.scale = scale;
        XcbPtr<xcb_get_atom_name_reply_t> name(
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, info.name), nullptr));
        if (name) {
            m.name.assign(xcb_get_atom_name_name(name.get()),
                          static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
        }
        if (resources) m.mode = current_mode(connection, info, *resources);
        list.push_back(std::move(m));
    }
    return list;
}

}  // namespace

// Asks for version 1.5, the first with a monitor list, and accepts any reply at 1.5 or later. A
// missing extension or a failed query means false.
bool has_randr_monitors(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (randr == nullptr || !randr->present) return false;
    XcbPtr<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    return version && (version->major_version > 1 || version->minor_version >= 5);
}

std::vector<Monitor> query_monitors(xcb_connection_t* connection, const xcb_screen_t* screen, bool randr,
                                    double scale) {
    std::vector<Monitor> list;
    if (randr) list = randr_monitors(connection, screen->root, scale);
    // Also taken when RandR is on but lists nothing or fails, so callers always get at least one
    // monitor.
    if (list.empty()) {
        Monitor m;
        m.name = "screen";
        m.width = screen->width_in_pixels;
        m.height = screen->height_in_pixels;
        m.scale = scale;
        list.push_back(m);
    }
    return list;
}

std::optional<Monitor> monitor_under_pointer(xcb_connection_t* connection, xcb_window_t root,
                                             const std::vector<Monitor>& monitors) {
    XcbPtr<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
    if (!pointer) return std::nullopt;
    // Rectangles are half-open, widened to 64 bits so that x + width cannot overflow. Where
    // monitors overlap, the first in list order wins.
    for (const Monitor& m : monitors) {
        if (pointer->root_x >= m.x && pointer->root_y >= m.y && pointer->root_x < m.x + std::int64_t{m.width} &&
            pointer->root_y < m.y + std::int64_t{m.height}) {
            return m;
        }
    }
    return std::nullopt;
}

std::optional<Monitor> nearest_monitor(const std::vector<Monitor>& monitors, double x, double y) {
    const Monitor* best = nullptr;
    double best_distance = 0;
    // The strict `<` keeps the earlier monitor on a tie. For a monitor at x 0 that is 1920 wide
    // and a point at x 2000, dx is max(−2000, 0, 80) = 80. An empty list gives nullopt.
    for (const Monitor& m : monitors) {
        // Squared distance to the monitor's rectangle, 0 inside it.
        const double dx = std::max({double(m.x) - x, 0.0, x - (double(m.x) + m.width)});
        const double dy = std::max({double(m.y) - y, 0.0, y - (double(m.y) + m.height)});
        const double distance = dx * dx + dy * dy;
        if (best == nullptr || distance < best_distance) {
            best = &m;
            best_distance = distance;
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

}  // namespace qv::shell
