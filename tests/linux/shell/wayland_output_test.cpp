#include <gtest/gtest.h>

#include "linux/shell/wayland/wayland_loop.h"

namespace {

using qv::shell::Monitor;
using qv::shell::WaylandOutput;

WaylandOutput output(std::int32_t mode_w, std::int32_t mode_h, std::int32_t scale, std::int32_t transform = 0) {
    WaylandOutput o;
    o.global = 7;
    o.name = "OUT";
    o.mode_width = mode_w;
    o.mode_height = mode_h;
    o.refresh = 60000;
    o.scale = scale;
    o.transform = transform;
    o.done = true;
    return o;
}

TEST(WaylandOutput, MonitorInPhysicalPixels) {
    struct Case {
        const char* what;
        WaylandOutput out;
        std::int32_t x, y;
        std::uint32_t width, height;
        double scale;
    };
    WaylandOutput plain = output(1920, 1080, 1);
    plain.x = 100;  // geometry only, no logical layout known
    WaylandOutput doubled = output(2560, 1440, 2);
    doubled.has_logical = true;
    doubled.logical_x = 1920;
    doubled.logical_width = 1280;
    doubled.logical_height = 720;
    // 1.5 is rounded up to 2 in the integer scale; the logical size tells the truth.
    WaylandOutput fractional = output(2880, 1620, 2);
    fractional.has_logical = true;
    fractional.logical_width = 1920;
    fractional.logical_height = 1080;
    fractional.logical_y = -1080;
    // Turned a quarter: the mode is the panel's, the monitor is upright.
    WaylandOutput turned = output(1920, 1080, 1, 1);
    turned.has_logical = true;
    turned.logical_width = 1080;
    turned.logical_height = 1920;
    const Case cases[] = {
        {"geometry only", plain, 100, 0, 1920, 1080, 1.0},
        {"scale 2 beside another", doubled, 3840, 0, 2560, 1440, 2.0},
        {"fractional scale", fractional, 0, -1620, 2880, 1620, 1.5},
        {"rotated", turned, 0, 0, 1080, 1920, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Monitor m = c.out.monitor();
        EXPECT_EQ(m.id, 7u);
        EXPECT_EQ(m.name, "OUT");
        EXPECT_EQ(m.x, c.x);
        EXPECT_EQ(m.y, c.y);
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.height, c.height);
        EXPECT_DOUBLE_EQ(m.scale, c.scale);
        ASSERT_TRUE(m.mode);
        EXPECT_EQ(m.mode->refresh_millihertz, 60000u);
    }
}

TEST(WaylandOutput, BrokenReportsStayUsable) {
    // No mode yet, a zero scale and a zero logical width: nothing divides by zero.
    WaylandOutput o = output(0, 0, 0);
    o.has_logical = true;
    Monitor m = o.monitor();
    EXPECT_EQ(m.width, 0u);
    EXPECT_EQ(m.height, 0u);
    EXPECT_EQ(m.scale, 1.0);
    EXPECT_FALSE(m.mode);
}

}  // namespace
