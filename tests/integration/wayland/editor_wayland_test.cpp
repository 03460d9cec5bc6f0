// The editor on headless sway: a capture through the screenshot portal opens full screen on
// the output the user is on (scale 1 and scale 2), a region dragged with a virtual pointer is
// copied or saved exactly, an editable image reopens on its output, and what the output shows
// is, pixel for pixel, the frame the editor renders.

#include <linux/input-event-codes.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/png/png_decoder.h"
#include "integration/wayland/wayland_editor_fixture.h"
#include "linux/launcher/open_document.h"
#include "support/desktop/windowless_editor.h"
#include "ui/toolbar/toolbar_layout.h"
#include "ui/view/interface_scale.h"

namespace qv::test {
namespace {

class WaylandEditorOnOutput : public WaylandEditor, public testing::WithParamInterface<Output> {};

// The frame on screen equals the frame rendered by the same editor code fed the same events,
// toolbar included; Ctrl+C then puts exactly the region's capture pixels on the clipboard.
TEST_P(WaylandEditorOnOutput, ShowsTheRenderedFrameAndCopiesTheRegion) {
    const Output& o = GetParam();
    WindowlessEditor twin(capture_of(o), capture_grid);
    const Spot rest{60, 60}, from{100, 100}, to{300, 250};
    ChildProcess editor = start_capture(o, rest);
    ASSERT_NO_FATAL_FAILURE(drag_region(o, from, to, &twin));

    const Pixmap& frame = twin.settled_frame();
    const std::uint32_t sw = o.width * o.scale, sh = o.height * o.scale;
    const std::vector<std::uint32_t> expected = as_shown(frame, sw, sh);
    // The compositor draws its cursor into what it reads back, and may leave it where the
    // pointer rested: the squares around those places are its, not the editor's.
    const int reach = 40 * o.scale;
    auto cursor_near = [&](int x, int y) {
        for (Spot at : {rest, from, to})
            if (std::abs(x - at.x * o.scale) < reach && std::abs(y - at.y * o.scale) < reach) return true;
        return false;
    };
    auto differing = [&](const std::vector<std::uint32_t>& shown) {
        std::vector<std::size_t> at;
        if (shown.size() != expected.size()) return std::vector<std::size_t>{std::size_t(-1)};
        for (std::size_t i = 0; i < shown.size() && at.size() < 10; ++i) {
            if (cursor_near(int(i % sw), int(i / sw))) continue;
            if (shown[i] != expected[i]) at.push_back(i);
        }
        return at;
    };
    std::vector<std::uint32_t> shown;
    const bool same = wait_for(
        [&] {
            std::uint32_t w = 0, h = 0;
            shown = read_wayland_output(o.name, o.scale, w, h);
            return differing(shown).empty();
        },
        20s, 100ms);
    if (!same) {
        const fs::path kept =
            fs::path(testing::TempDir()) / ("editor-wayland-scale" + std::to_string(o.scale) + ".png");
        if (shown.size() == std::size_t{sw} * sh) write_rgb_png(kept, shown, sw, sh);
        write_rgb_png(fs::path(kept).replace_extension(".expected.png"), expected, sw, sh);
        ADD_FAILURE() << "the output differs from the rendered frame at (x + y * " << sw
                      << "): " << testing::PrintToString(differing(shown)) << "; the output is kept in " << kept
                      << " beside the expected frame";
    }

    // Beside the tests, for a person to look at: the toolbar as the output shows it.
    if (const char* folder = std::getenv("QV_TOOLBAR_SHOTS"); folder && same) {
        const EditorUiState& ui = twin.app.edit.ui;
        const double s = app_ui_scale(ui);
        const std::vector<ToolbarItem> items = layout_toolbar(ui);
        const ToolbarGroupBounds groups = toolbar_group_bounds(items, s);
        ASSERT_TRUE(groups.tools && groups.commands);
        const double shrink = double(capture_grid) / o.scale;  // frame pixels per screen pixel
        const int margin = 12;
        const int x0 = std::max(0, int(std::min(groups.tools->x0, groups.commands->x0) / shrink) - margin);
        const int y0 = std::max(0, int(std::min(groups.tools->y0, groups.commands->y0) / shrink) - margin);
        const int x1 = std::min(int(sw), int(std::max(groups.tools->x1, groups.commands->x1) / shrink) + margin);
        const int y1 = std::min(int(sh), int(std::max(groups.tools->y1, groups.commands->y1) / shrink) + margin);
        std::vector<std::uint32_t> crop;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) crop.push_back(shown[std::size_t(y) * sw + x]);
        write_rgb_png(fs::path(folder) / ("toolbar_scale" + std::to_string(o.scale) + ".png"), crop,
                      std::uint32_t(x1 - x0), std::uint32_t(y1 - y0));
    }

    type("-M ctrl c -m ctrl");
    ASSERT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
    // The clipboard helper owns the selection once the editor has gone.
    const fs::path clip = home_ / "clip.png";
    int status = -1;
    run_capture("wl-paste -n -t image/png > " + clip.string(), &status);
    ASSERT_EQ(status, 0);
    Result<BgraImage> copied = decode_png_file(clip);
    ASSERT_TRUE(copied) << copied.error().display();
    ASSERT_EQ(copied->width, 400u);
    ASSERT_EQ(copied->height, 300u);
    EXPECT_EQ(differences(rgb_words(*copied), desktop_crop((o.x + 100) * capture_grid, 200, 400, 300)),
              std::vector<std::size_t>{});
}

// An editable image keeps the output's part of the capture in capture pixels, at its place
// in the capture, so that it reopens full screen on that output rather than being refused as
// larger than the screen.
TEST_P(WaylandEditorOnOutput, SavesAPngAndAnEditableImageThatReopensOnItsOutput) {
    const Output& o = GetParam();
    const Spot rest{60, 60}, from{100, 100}, to{300, 250};
    {
        ChildProcess editor = start_capture(o, rest);
        ASSERT_NO_FATAL_FAILURE(drag_region(o, from, to));
        ASSERT_NO_FATAL_FAILURE(type("-M ctrl s -m ctrl"));
        ASSERT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
    }
    Result<BgraImage> saved = decode_png_file(home_ / "Pictures" / "001.png");
    ASSERT_TRUE(saved) << saved.error().display();
    ASSERT_EQ(saved->width, 400u);
    ASSERT_EQ(saved->height, 300u);
    EXPECT_EQ(
        differences(rgb_words(*saved), desktop_crop((o.x + from.x) * capture_grid, from.y * capture_grid, 400, 300)),
        std::vector<std::size_t>{});

    {
        ChildProcess editor = start_capture(o, rest);
        ASSERT_NO_FATAL_FAILURE(drag_region(o, from, to));
        ASSERT_NO_FATAL_FAILURE(type("-M ctrl -M shift s -m shift -m ctrl"));
        ASSERT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
    }
    const fs::path editable = home_ / "Pictures" / "002.quorv";
    Result<DocumentToOpen> document = load_document(editable);
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ(document->scene.origin_x, o.x * capture_grid);
    EXPECT_EQ(document->scene.origin_y, 0);
    EXPECT_EQ(document->scene.frame_width, o.width * capture_grid);
    EXPECT_EQ(document->scene.frame_height, o.height * capture_grid);

    // The confirmation of the save is closed, so that it takes no keys meant for the
    // reopened editor.
    ASSERT_NO_FATAL_FAILURE(close_confirmation());

    ChildProcess reopened = start_quorvelle({editable.string()}, (home_ / "stderr").string());
    const Spot inside{from.x + 20, from.y + 20};
    EXPECT_TRUE(wait_for(
        [&] {
            return shows_capture(o, inside, false) && shows_capture(o, {10, 10}, true);
        },
        30s, 50ms))
        << "the editable image did not reopen full screen on " << o.name << ": " << editor_stderr();
    ASSERT_NO_FATAL_FAILURE(type("-k Escape"));
    EXPECT_EQ(reopened.wait_exit(20s), 0) << editor_stderr();
}

INSTANTIATE_TEST_SUITE_P(Outputs, WaylandEditorOnOutput, testing::Values(headless1, headless2),
                         [](const testing::TestParamInfo<Output>& info) {
                             return "Scale" + std::to_string(info.param.scale);
                         });

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// Keys through wtype: a tool letter picks the rectangle, a text box takes typed non-ASCII
// text, and both land in the editable image where they were drawn.
TEST_F(WaylandEditor, ToolLetterAndTypedTextGoIntoTheEditableImage) {
    const Output& o = headless2;
    const Spot rest{40, 40}, from{100, 100}, to{500, 400};
    ChildProcess editor = start_capture(o, rest);
    ASSERT_NO_FATAL_FAILURE(drag_region(o, from, to));

    ASSERT_NO_FATAL_FAILURE(type("r"));
    move_to(o, {150, 150});
    pointer_->set_button(BTN_LEFT, true);
    move_to(o, {250, 220});
    pointer_->set_button(BTN_LEFT, false);
    // The rectangle's left edge shows in the default red.
    ASSERT_TRUE(wait_for(
        [&] {
            std::vector<std::uint32_t> p = read_wayland_region(o.x + 150, 185, 1, 1, o.scale);
            return std::any_of(p.begin(), p.end(),
                               [](std::uint32_t c) { return (c >> 16) > 0xC0 && ((c >> 8) & 0xFF) < 0x80; });
        },
        20s, 50ms))
        << "no rectangle after R and a drag; " << editor_stderr();

    ASSERT_NO_FATAL_FAILURE(type("t"));
    move_to(o, {300, 300});
    pointer_->click(BTN_LEFT);
    ASSERT_NO_FATAL_FAILURE(type("'Wayland é'"));
    ASSERT_NO_FATAL_FAILURE(type("-k Escape"));  // closes the text box, keeping its text
    ASSERT_NO_FATAL_FAILURE(type("-M ctrl -M shift s -m shift -m ctrl"));
    ASSERT_EQ(editor.wait_exit(20s), 0) << editor_stderr();

    ASSERT_NO_FATAL_FAILURE(close_confirmation());

    Result<DocumentToOpen> document = load_document(home_ / "Pictures" / "001.quorv");
    ASSERT_TRUE(document) << document.error().display();
    const std::vector<SceneObject>& objects = document->scene.objects;
    ASSERT_EQ(objects.size(), 2u);
    const auto* rectangle = std::get_if<Rectangle>(&objects[0].kind);
    ASSERT_NE(rectangle, nullptr);
    // In the frame's pixels: two per logical pixel on this output.
    EXPECT_EQ((Box{rectangle->x0, rectangle->y0, rectangle->x1, rectangle->y1}), (Box{300, 300, 500, 440}));
    const auto* text = std::get_if<Text>(&objects[1].kind);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "Wayland é");
    EXPECT_NEAR(text->at.x, 600, 40);
    EXPECT_NEAR(text->at.y, 600, 40);
}

}  // namespace
}  // namespace qv::test
