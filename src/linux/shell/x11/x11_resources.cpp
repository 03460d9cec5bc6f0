#include "linux/shell/x11/x11_resources.h"

#include <charconv>
#include <cmath>
#include <cstddef>

#include "linux/xcb/xcb_reply.h"

namespace qv::shell {

double scale_from_resources(std::string_view resources) {
    std::size_t pos = 0;
    while (pos < resources.size()) {
        std::size_t end = resources.find('\n', pos);
        if (end == std::string_view::npos) end = resources.size();
        std::string_view line = resources.substr(pos, end - pos);
        pos = end + 1;
        constexpr std::string_view key = "Xft.dpi:";
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        double dpi = 0;
        auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), dpi);
        if (ec != std::errc{}) return 1.0;
        // A dpi beyond these bounds is a broken setting, not a display.
        if (!std::isfinite(dpi) || dpi < 24.0 || dpi > 96.0 * 16) return 1.0;
        return dpi / 96.0;
    }
    return 1.0;
}

double read_resource_scale(xcb_connection_t* connection, xcb_window_t root) {
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20),
        nullptr));
    if (!reply || reply->format != 8) return 1.0;
    return scale_from_resources(std::string_view(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                                 static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))));
}

}  // namespace qv::shell
