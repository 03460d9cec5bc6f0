/*
 * Derives the display-wide scale from the Xft.dpi X resource. `read_resource_scale` fetches the
 * root window's RESOURCE_MANAGER text and `scale_from_resources` parses it, falling back to 1.0 on
 * any failure.
 */
#include "linux/shell/x11/x11_resources.h"

#include <cstddef>
#include <optional>

#include "core/text/numbers.h"
#include "core/text/split.h"
#include "core/text/white_space.h"

#include "linux/xcb/xcb_reply.h"

namespace qv::shell {

double scale_from_resources(std::string_view resources) {
    constexpr std::string_view key = "Xft.dpi:";
    // Only the first line that starts with the key counts, even if its value is rejected. For
    // example, "Xft.dpi: 144" gives 1.5.
    for (std::string_view line : Lines(resources)) {
        if (!line.starts_with(key)) continue;
        const std::optional<double> dpi = parse_finite_f64(trim_white_space(line.substr(key.size())));
        // A dpi beyond these bounds is a broken setting, not a display.
        if (!dpi || *dpi < 24.0 || *dpi > 96.0 * 16) return 1.0;
        return *dpi / 96.0;
    }
    return 1.0;
}

double read_resource_scale(xcb_connection_t* connection, xcb_window_t root) {
    // Reads up to 1<<20 32-bit units without deleting the property. Anything that is not 8-bit
    // data gives scale 1.
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20),
        nullptr));
    if (!reply || reply->format != 8) return 1.0;
    return scale_from_resources(std::string_view(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                                 static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))));
}

}  // namespace qv::shell
