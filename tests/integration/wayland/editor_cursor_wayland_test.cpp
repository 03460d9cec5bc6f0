// The text tool's own cursor on headless sway: on each output it is drawn at the output's
// scale, one image pixel to one screen pixel, with its hot spot on the pointer.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/wayland/wayland_editor_fixture.h"
#include "raster/cursor/cursor_image.h"

namespace qv::test {
namespace {

class WaylandEditorCursor : public WaylandEditor, public testing::WithParamInterface<Output> {};

// Where the cursor image is opaque, the output shows exactly its black and white; the image
// made for another scale, or shown at another size, puts them elsewhere.
std::size_t pixels_unlike(const CursorImage& image, const std::vector<std::uint32_t>& shown) {
    if (shown.size() != std::size_t{image.side} * image.side) return std::size_t(-1);
    std::size_t unlike = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::uint8_t* p = image.pixels.data() + i * 4;
        if (p[3] != 255) continue;
        const std::uint32_t rgb = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        if (shown[i] != rgb) ++unlike;
    }
    return unlike;
}

TEST_P(WaylandEditorCursor, TheTextToolShowsItsOwnCursorAtTheOutputsScale) {
    const Output& o = GetParam();
    const std::optional<CursorImage> image = build_cursor_images(o.scale);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->side, 32u * o.scale);
    ChildProcess editor = start_capture(o, {60, 60});
    ASSERT_NO_FATAL_FAILURE(drag_region(o, {100, 100}, {500, 400}));
    type("t");
    // The image's 32 logical pixels, placed so that its hot spot is on the pointer.
    const Spot at{300, 250};
    move_to(o, at);
    const int x0 = o.x + at.x - int(image->hot_x) / o.scale, y0 = at.y - int(image->hot_y) / o.scale;
    std::size_t unlike = 0;
    EXPECT_TRUE(wait_for(
        [&] {
            unlike = pixels_unlike(*image, read_wayland_region(x0, y0, 32, 32, o.scale));
            return unlike == 0;
        },
        20s, 50ms))
        << unlike << " opaque pixels of the cursor differ on " << o.name << "; " << editor_stderr();
    type("-k Escape");
    EXPECT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
}

INSTANTIATE_TEST_SUITE_P(Outputs, WaylandEditorCursor, testing::Values(headless1, headless2),
                         [](const testing::TestParamInfo<Output>& info) {
                             return "Scale" + std::to_string(info.param.scale);
                         });

}  // namespace
}  // namespace qv::test
