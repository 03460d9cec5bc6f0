#include <gtest/gtest.h>

#include "linux/clipboard/clipboard_client.h"

namespace qv {
namespace {

TEST(ClipboardBackend, OrderFollowsTheSession) {
    using B = ClipboardBackend;
    struct Case {
        const char* session_type;
        const char* wayland_display;
        const char* display;
        std::vector<B> order;
    };
    const Case cases[] = {
        {"x11", "wayland-0", ":0", {B::X11}},
        {"x11", nullptr, nullptr, {B::X11}},                   // the X11 client then names what is missing
        {"wayland", "wayland-0", ":0", {B::Wayland, B::X11}},  // X11 through Xwayland as the fall-back
        {nullptr, "wayland-0", nullptr, {B::Wayland}},
        {nullptr, nullptr, ":1", {B::X11}},
        {"X11", "wayland-0", ":0", {B::Wayland, B::X11}},  // only the exact "x11" names an X11 session
        {"tty", "", nullptr, {B::Wayland}},                // set but empty still counts as set
        {nullptr, nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clipboard_backend_order(c.session_type, c.wayland_display, c.display), c.order)
            << (c.session_type ? c.session_type : "-") << " " << (c.wayland_display ? c.wayland_display : "-") << " "
            << (c.display ? c.display : "-");
    }
}

}  // namespace
}  // namespace qv
