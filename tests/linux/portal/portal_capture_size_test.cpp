/*
 * Checks foreseen_portal_capture_size, which predicts the pixel size of a portal screenshot from
 * the monitor layout. The cases show the bounding box of all outputs in logical units, multiplied
 * by the largest scale among them. There is no size for an empty layout, for an output with scale
 * 0, or for a box too large to encode.
 */
#include "linux/portal/portal_capture_size.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A monitor as the Wayland shell reports it: position = logical position × own scale,
// size in the output's pixels.
shell::Monitor output(double logical_x, double logical_y, std::uint32_t width, std::uint32_t height, double scale) {
    shell::Monitor m;
    // The logical position is multiplied by the output's own scale and truncated to an integer,
    // the way the shell reports it.
    m.x = std::int32_t(logical_x * scale);
    m.y = std::int32_t(logical_y * scale);
    m.width = width;
    m.height = height;
    m.scale = scale;
    return m;
}

using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

TEST(ForeseenPortalCaptureSize, TheLayoutsBoundingBoxAtTheLargestScale) {
    struct Case {
        const char* layout;
        std::vector<shell::Monitor> monitors;
        Size expected;
    };
    // For mixed scales, the second output is 1280 × 720 logical at x 1920, so the box is 3200 ×
    // 1080 logical. At scale 2 that gives 6400 × 2160. For stacked outputs the box spans 100..900
    // by 50..1250, so an offset from the origin adds nothing.
    const Case cases[] = {
        {"one output", {output(0, 0, 1920, 1080, 1)}, std::pair{1920u, 1080u}},
        {"a small output beside it",
         {output(0, 0, 1920, 1080, 1), output(1920, 0, 640, 480, 1)},
         std::pair{2560u, 1080u}},
        // 2560 × 1440 at scale 2 is 1280 × 720 logical, right of the first output.
        {"mixed scales", {output(0, 0, 1920, 1080, 1), output(1920, 0, 2560, 1440, 2)}, std::pair{6400u, 2160u}},
        {"fractional scale", {output(0, 0, 2880, 1800, 1.5)}, std::pair{2880u, 1800u}},
        {"stacked, away from the origin",
         {output(100, 50, 800, 600, 1), output(100, 650, 800, 600, 1)},
         std::pair{800u, 1200u}},
        {"no output", {}, std::nullopt},
        {"no scale", {output(0, 0, 1920, 1080, 1), output(1920, 0, 640, 480, 0)}, std::nullopt},
        {"beyond any PNG", {output(0, 0, 1'000'000, 1'000'000, 1), output(1'000'000, 0, 1, 1, 1)}, std::nullopt},
    };
    // The layout name is printed when a case fails.
    for (const Case& c : cases) EXPECT_EQ(foreseen_portal_capture_size(c.monitors), c.expected) << c.layout;
}

}  // namespace
}  // namespace qv
