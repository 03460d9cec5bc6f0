/*
 * Checks that the compositor the integration tests run under offers every global the program
 * binds, and that the harness set up a second output at scale 2. It connects, collects the
 * interface name of each advertised global into a set over one roundtrip, checks the required
 * names, then asks swaymsg for the outputs.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <wayland-client.h>

#include "support/environment.h"

namespace {

// Each advertised global adds its interface name; a name offered twice is kept once, since only
// its presence is checked.
void on_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    static_cast<std::set<std::string>*>(data)->insert(interface);
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener = {on_global, on_global_remove};

TEST(WaylandEnvironment, CompositorOffersWhatTheProgramNeeds) {
    ASSERT_FALSE(qv::test::required_env("WAYLAND_DISPLAY").empty());
    wl_display* display = wl_display_connect(nullptr);
    ASSERT_NE(display, nullptr);
    std::set<std::string> globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &globals);
    // The roundtrip returns only after the compositor has sent every global it has at that moment,
    // so the set is complete before the names are checked.
    ASSERT_GE(wl_display_roundtrip(display), 0);

    for (const char* name : {"wl_seat", "wl_shm", "wl_compositor", "xdg_wm_base", "zwlr_data_control_manager_v1",
                             "zxdg_output_manager_v1", "zwlr_virtual_pointer_manager_v1"}) {
        EXPECT_TRUE(globals.contains(name)) << name;
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);

    // The second output at scale 2 is what HiDPI tests rely on.
    int status = -1;
    std::string outputs = qv::test::run_capture("swaymsg -t get_outputs", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(outputs.find("HEADLESS-2"), std::string::npos);
    EXPECT_NE(outputs.find("\"scale\": 2.0"), std::string::npos);
}

}  // namespace
