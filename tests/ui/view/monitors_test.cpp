/*
 * Checks monitor_rect_at and its fallbacks. They pick the monitor for a point, clip it to the
 * window's 0..width by 0..height, and read a clamped UI scale from it.
 */
#include "ui/view/monitors.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "support/numbers.h"

namespace qv {
namespace {

using test::nan;

// A monitor holding the point wins, with the right edge exclusive and the earlier monitor winning
// an overlap; failing that, the nearest wins, and ties go to the earlier one. From x 160, the
// first monitor ends 60 away and the second begins 40 away, so the second wins. Monitors with a
// NaN edge or left empty by clipping are skipped, and an empty list or window gives nullopt.
TEST(MonitorRectAt, PicksTheHoldingThenTheNearestMonitorCutToTheWindow) {
    std::vector<MonitorRect> two{{0, 0, 1920, 1080, 1}, {1920, 0, 3840, 1080, 2}};
    std::vector<MonitorRect> overlapping{{0, 0, 100, 100, 1}, {50, 50, 150, 150, 2}};
    std::vector<MonitorRect> apart{{0, 0, 100, 100, 1}, {200, 0, 300, 100, 2}};
    std::vector<MonitorRect> outside{{-500, 0, -1, 100, 3}, {0, 0, 100, 100, 1}};
    std::vector<MonitorRect> partly_outside{{-50, -50, 5000, 70, 1.5}};
    std::vector<MonitorRect> with_nan{{nan, 0, 100, 100, 4}, {0, 0, 100, 100, 1}};
    struct Case {
        const char* name;
        const std::vector<MonitorRect>& monitors;
        std::uint32_t width, height;
        Point p;
        std::optional<MonitorRect> expected;
    } cases[] = {
        {"first monitor", two, 3840, 1080, {10, 10}, MonitorRect{0, 0, 1920, 1080, 1}},
        {"second monitor", two, 3840, 1080, {1920, 0}, MonitorRect{1920, 0, 3840, 1080, 2}},
        {"right edge is exclusive, nearest at distance 0",
         two,
         3840,
         1080,
         {3840, 5},
         MonitorRect{1920, 0, 3840, 1080, 2}},
        {"overlap: earlier wins", overlapping, 200, 200, {60, 60}, MonitorRect{0, 0, 100, 100, 1}},
        {"between: nearest", apart, 400, 100, {160, 50}, MonitorRect{200, 0, 300, 100, 2}},
        {"between: equal distance keeps earlier", apart, 400, 100, {150, 50}, MonitorRect{0, 0, 100, 100, 1}},
        {"wholly outside never chosen", outside, 100, 100, {-10, 50}, MonitorRect{0, 0, 100, 100, 1}},
        {"partly outside is clipped", partly_outside, 800, 600, {5, 5}, MonitorRect{0, 0, 800, 70, 1.5}},
        {"nan edge skipped", with_nan, 100, 100, {5, 5}, MonitorRect{0, 0, 100, 100, 1}},
        {"empty list", {}, 800, 600, {5, 5}, std::nullopt},
        {"window of no size", two, 0, 0, {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(monitor_rect_at({c.monitors, c.width, c.height}, c.p), c.expected) << c.name;
    }
}

// With no monitor the window box is used, while a point far outside the only monitor still gets
// that monitor. Scales clamp to 1..5, and NaN or infinity read as 1.
TEST(MonitorRectAt, FallsBackToTheWindowAndScalesAreClamped) {
    EXPECT_EQ(monitor_rect_or_window({{}, 800, 600}, {5, 5}), (Box{0, 0, 800, 600}));
    std::vector<MonitorRect> one{{0, 0, 100, 100, 1.5}};
    EXPECT_EQ(monitor_rect_or_window({one, 800, 600}, {500, 500}), (Box{0, 0, 100, 100}));

    struct Case {
        double scale;
        double expected;
    } cases[] = {{0.5, 1}, {0.75, 1}, {1.25, 1.25}, {2, 2},
                 {6, 5},   {7.5, 5},  {nan, 1},     {std::numeric_limits<double>::infinity(), 1}};
    for (const Case& c : cases) {
        std::vector<MonitorRect> monitors{{0, 0, 100, 100, c.scale}};
        EXPECT_EQ(ui_scale_at({monitors, 100, 100}, {1, 1}), c.expected) << c.scale;
    }
    EXPECT_EQ(ui_scale_at({{}, 100, 100}, {1, 1}), 1.0);
}

}  // namespace
}  // namespace qv
