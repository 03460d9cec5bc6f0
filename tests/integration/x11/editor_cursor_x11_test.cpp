// The text tool's own cursor on a real X server, read back from the server's cursor
// tracking: drawn at the scale of the X resources when the editor starts, and drawn again
// when that scale changes.

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "integration/x11/x11_editor_fixture.h"
#include "linux/shell/cursor_pixels.h"
#include "raster/cursor/cursor_image.h"

namespace qv::test {
namespace {

struct ShownCursor {
    std::uint32_t width = 0, height = 0, hot_x = 0, hot_y = 0;
    std::vector<std::uint32_t> pixels;  // premultiplied 0xAARRGGBB, row by row

    bool operator==(const ShownCursor&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const ShownCursor& c) {
        return out << c.width << "x" << c.height << " hot spot (" << c.hot_x << ", " << c.hot_y << ")";
    }
};

// The image the pointer shows now, as the server composes it; empty when it cannot be read.
ShownCursor shown_cursor() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ShownCursor shown;
    if (xcb_connection_has_error(c) == 0) {
        std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
        auto* reply = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
        if (reply != nullptr) {
            const std::uint32_t* p = xcb_xfixes_get_cursor_image_cursor_image(reply);
            shown =
                ShownCursor{reply->width, reply->height, reply->xhot, reply->yhot,
                            std::vector<std::uint32_t>(p, p + xcb_xfixes_get_cursor_image_cursor_image_length(reply))};
            std::free(reply);
        }
    }
    xcb_disconnect(c);
    return shown;
}

// The text tool's cursor as the editor makes it for `scale`.
ShownCursor text_cursor(double scale) {
    const std::optional<CursorImage> image = build_cursor_images(scale);
    if (!image) return {};
    auto words = shell::cursor_pixels(image->pixels, image->side, image->side, image->hot_x, image->hot_y);
    return {image->side, image->side, image->hot_x, image->hot_y, words ? *words : std::vector<std::uint32_t>{}};
}

void set_dpi(int dpi) {
    int status = -1;
    run_capture("echo 'Xft.dpi: " + std::to_string(dpi) + "' | xrdb -merge", &status);
    ASSERT_EQ(status, 0);
}

class X11EditorCursor : public X11Editor {
protected:
    void TearDown() override {
        set_dpi(96);
        X11Editor::TearDown();
    }
};

TEST_F(X11EditorCursor, TheTextToolShowsItsOwnCursorAtTheScaleOfTheResources) {
    ASSERT_NO_FATAL_FAILURE(set_dpi(96));
    const ShownCursor at_1 = text_cursor(1), at_2 = text_cursor(2);
    ASSERT_EQ(at_1.width, 32u);
    ASSERT_EQ(at_1.hot_x, 11u);
    ASSERT_EQ(at_1.hot_y, 16u);
    ASSERT_EQ(at_2.width, 64u);

    ChildProcess editor = start({"--capture"});
    expect_dimmed_editor_on_screen();
    drag_region(200, 200, 1000, 700);
    // Another tool shows a shape of the theme.
    run_capture("xdotool mousemove 600 450");
    ShownCursor shown;
    ASSERT_TRUE(wait_for([&] { return (shown = shown_cursor()).width != 0; }));
    EXPECT_NE(shown, at_1);

    run_capture("xdotool key 28 mousemove 610 460");  // T: the text tool
    EXPECT_TRUE(wait_for([&] { return (shown = shown_cursor()) == at_1; }, 15s))
        << "shown: " << shown << "; " << editor_stderr();

    // The pointer stays where it is while the scale changes.
    ASSERT_NO_FATAL_FAILURE(set_dpi(192));
    EXPECT_TRUE(wait_for([&] { return (shown = shown_cursor()) == at_2; }, 15s))
        << "shown: " << shown << "; " << editor_stderr();

    run_capture("xdotool key Escape");
    EXPECT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
}

}  // namespace
}  // namespace qv::test
