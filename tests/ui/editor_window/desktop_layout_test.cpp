#include "ui/editor_window/desktop_layout.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Two side-by-side monitors, as the dummy-driver X server is set up in the tests.
const std::vector<Box> unequal_monitors{{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};

TEST(MonitorsInCapturePixels, X11MonitorsKeepTheirPixelsAndMoveToTheOrigin) {
    std::vector<ReportedMonitor> reported{{100, 50, 1920, 1080, 1.0}, {2020, 50, 1280, 1024, 2.0}};
    std::vector<Box> rects = monitors_in_capture_pixels(reported, MonitorGrid::Physical, 3200);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], (Box{0, 0, 1920, 1080}));
    EXPECT_EQ(rects[1], (Box{1920, 0, 3200, 1024}));
}

TEST(MonitorsInCapturePixels, WaylandLogicalLayoutIsScaledToTheCaptureGrid) {
    // The shell reports logical positions times each output's own scale: a scale-2 output
    // at logical x 1920 shows up at 3840, which is on no grid of the capture.
    std::vector<ReportedMonitor> reported{{0, 0, 1920, 1080, 1.0}, {3840, 0, 2560, 1440, 2.0}};
    // The portal captures the logical layout (3200 wide) at the largest scale: 6400 x 2160.
    std::vector<Box> rects = monitors_in_capture_pixels(reported, MonitorGrid::Logical, 6400);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], (Box{0, 0, 3840, 2160}));
    EXPECT_EQ(rects[1], (Box{3840, 0, 6400, 1440}));
    // Without a capture the largest output scale gives the same grid.
    EXPECT_EQ(monitors_in_capture_pixels(reported, MonitorGrid::Logical, std::nullopt), rects);
    // The union is exactly the capture, so the capture can be cut to a monitor.
    std::optional<PixelRect> crop = capture_crop(rects, 1, 6400, 2160);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->x, 3840u);
    EXPECT_EQ(crop->width, 2560u);
    EXPECT_EQ(crop->height, 1440u);
}

TEST(MonitorsInCapturePixels, PositionsNearTheEndOf32BitsDoNotOverflow) {
    std::vector<ReportedMonitor> reported{{2147483000, 0, 32768, 100, 1.0}};
    std::vector<Box> rects = monitors_in_capture_pixels(reported, MonitorGrid::Physical, 32768);
    EXPECT_EQ(rects.at(0), (Box{0, 0, 32768, 100}));
}

struct PlacementCase {
    const char* name;
    std::vector<Box> monitors;
    std::int32_t ox, oy;
    std::uint32_t w, h;
    DocumentFit fit;
    std::int32_t x, y;
    std::size_t monitor;
};

class PlaceDocument : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceDocument, FollowsTheRules) {
    const PlacementCase& c = GetParam();
    DocumentPlacement p = place_document(c.monitors, c.ox, c.oy, c.w, c.h);
    EXPECT_EQ(p.fit, c.fit);
    if (c.fit == DocumentFit::TooLarge) return;
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    if (c.fit == DocumentFit::Monitor) {
        EXPECT_EQ(p.monitor, c.monitor);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PlaceDocument,
    testing::Values(
        // Saved on the second monitor of this very layout: back on it, full screen.
        PlacementCase{"SavedLayout", unequal_monitors, 1920, 0, 1280, 1024, DocumentFit::Monitor, 1920, 0, 1},
        // The first monitor has exactly the frame's size.
        PlacementCase{"FirstMonitorSize", unequal_monitors, 5000, 5000, 1920, 1080, DocumentFit::Monitor, 0, 0, 0},
        // Some monitor has exactly the frame's size, though the saved place matches nothing.
        PlacementCase{"SomeMonitorSize", unequal_monitors, 9000, 0, 1280, 1024, DocumentFit::Monitor, 1920, 0, 1},
        // Smaller than the first monitor: centred on it, in a window.
        PlacementCase{"CentredOnFirst", unequal_monitors, 9000, 0, 801, 600, DocumentFit::Window, 559, 240, 0},
        // Taller than the first monitor but not than the second: centred in the desktop box,
        // shown in a window since the second monitor can hold it.
        PlacementCase{"CentredOnDesktop",
                      {{0, 0, 1920, 1000}, {1920, 0, 3200, 1080}},
                      9000,
                      0,
                      1000,
                      1050,
                      DocumentFit::Window,
                      1100,
                      15,
                      0},
        // Wider than every monitor: too large, even though the desktop could hold it.
        PlacementCase{"WiderThanEveryMonitor", unequal_monitors, 0, 0, 3000, 500, DocumentFit::TooLarge, 0, 0, 0},
        PlacementCase{"NoMonitors", {}, 0, 0, 10, 10, DocumentFit::TooLarge, 0, 0, 0}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(CaptureCrop, OnlyWhenTheMonitorsSpanTheCaptureExactly) {
    std::optional<PixelRect> crop = capture_crop(unequal_monitors, 1, 3200, 1080);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->x, 1920u);
    EXPECT_EQ(crop->y, 0u);
    EXPECT_EQ(crop->width, 1280u);
    EXPECT_EQ(crop->height, 1024u);

    EXPECT_FALSE(capture_crop(unequal_monitors, 1, 3201, 1080)) << "union narrower than the capture";
    EXPECT_FALSE(capture_crop(unequal_monitors, std::nullopt, 3200, 1080)) << "current monitor unknown";
    const std::vector<Box> one{{0, 0, 1920, 1080}};
    EXPECT_FALSE(capture_crop(one, 0, 1920, 1080)) << "a single monitor is never cut";
    EXPECT_FALSE(capture_crop(unequal_monitors, 7, 3200, 1080)) << "monitor not in the list";
}

}  // namespace
}  // namespace qv
