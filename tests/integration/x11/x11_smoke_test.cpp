/*
 * Checks against a live X server that DISPLAY is set, that the screen the connection picked is
 * 1920 by 1080, and that a window created and mapped over xcb becomes viewable. The window's title
 * is built from its own id. xwininfo then looks the window up by that title and is polled until it
 * reports IsViewable.
 */
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "support/environment.h"
#include "support/wait.h"

namespace {

TEST(X11Environment, MappedWindowIsSeenByTheServer) {
    std::string display = qv::test::required_env("DISPLAY");
    ASSERT_FALSE(display.empty());

    int screen_index = 0;
    // xcb_connect with a null name reads DISPLAY and stores the chosen screen number in
    // screen_index. The unique_ptr disconnects on every exit path, including a failed ASSERT.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(xcb_connect(nullptr, &screen_index),
                                                                      xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(conn.get()), 0);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn.get()));
    // Steps the roots iterator forward to the screen the connection chose; for screen 0 the loop
    // does not run.
    for (int i = 0; i < screen_index; ++i) xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    EXPECT_EQ(screen->width_in_pixels, 1920);
    EXPECT_EQ(screen->height_in_pixels, 1080);

    xcb_window_t window = xcb_generate_id(conn.get());
    std::uint32_t values[] = {screen->white_pixel};
    xcb_create_window(conn.get(), XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    // Adding the window id gives each window its own title, so the xwininfo -name lookup below
    // finds this window.
    const std::string title = "quorvelle-smoke-" + std::to_string(window);
    xcb_change_property(conn.get(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(),
                        title.data());
    xcb_map_window(conn.get(), window);
    xcb_flush(conn.get());

    // The window manager reparents and maps the window on its own schedule, so ask until
    // the server reports it viewable instead of trusting one round trip.
    std::string out;
    int status = -1;
    qv::test::wait_for([&] {
        out = qv::test::run_capture("xwininfo -name '" + title + "' 2>&1", &status);
        return status == 0 && out.find("Map State: IsViewable") != std::string::npos;
    });
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Map State: IsViewable"), std::string::npos) << out;
}

}  // namespace
