// The editor's interface pieces drawn at fixed instants, compared with reference images kept
// in reference/ beside this file. When a drawing changes on purpose, regenerate them with
//   QV_UPDATE_REFERENCES=1 build/tests/ui_tests --gtest_filter='InterfaceReference.*'
// and look at the new images before committing them.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/png/png_decoder.h"
#include "core/png/png_encoder.h"
#include "raster/canvas/canvas.h"
#include "support/fonts/fonts.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/editor_app_fixture.h"
#include "ui/render/pointer_aids.h"
#include "ui/render/render_selection_controls.h"
#include "ui/render/render_toolbar.h"
#include "ui/render/render_tooltip.h"
#include "ui/start_instant.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::t0;

fs::path reference_folder() { return fs::path(QV_TEST_DATA) / ".." / "ui" / "render" / "reference"; }

Pixmap grey_frame(std::uint32_t w, std::uint32_t h) {
    Pixmap p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0x70)};
    for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 255;
    return p;
}

// Compares the frame with the named reference image: every channel within 2 levels.
void expect_matches_reference(const Pixmap& frame, const std::string& name) {
    const fs::path path = reference_folder() / (name + ".png");
    const BgraImage drawn = pixmap_to_bgra(frame);
    if (std::getenv("QV_UPDATE_REFERENCES")) {
        Result<std::vector<std::uint8_t>> png = encode_png_bgra(drawn);
        ASSERT_TRUE(png);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
        return;
    }
    Result<BgraImage> reference = decode_png_file(path);
    ASSERT_TRUE(reference) << path << ": " << reference.error().display();
    ASSERT_EQ(reference->width, drawn.width);
    ASSERT_EQ(reference->height, drawn.height);
    std::size_t differing = 0, first = drawn.pixels.size();
    for (std::size_t i = 0; i < drawn.pixels.size(); ++i) {
        if (std::abs(int(drawn.pixels[i]) - int(reference->pixels[i])) > 2) {
            ++differing;
            first = std::min(first, i);
        }
    }
    EXPECT_EQ(differing, 0u) << name << ": first difference at pixel (" << (first / 4) % drawn.width << ", "
                             << (first / 4) / drawn.width << ")";
}

// A region with the toolbar beside it: pen active, the pointer on the ellipse tool, nothing
// to undo, the close button's tooltip shown, a press pop on the pen half-way.
void toolbar_scene(double s) {
    const double w = 520 * s, h = 440 * s;
    EditorUiState app = test::editor_app(w, h, s, Box{40 * s, 60 * s, 300 * s, 300 * s});
    app.state.tool = Tool::Rectangle;
    update_toolbar_animations(app, app.state.current_color, {}, t0);
    app.state.tool = Tool::Pen;
    update_toolbar_animations(app, app.state.current_color, {}, t0);
    const std::vector<ToolbarItem> items = layout_toolbar(app);
    for (const ToolbarItem& item : items) {
        if (item.action == select_tool_action(Tool::Ellipse)) {
            app.pointer_x = box_centre(item.square).x;
            app.pointer_y = box_centre(item.square).y;
        }
        if (item.action.kind == ActionKind::Close) {
            app.tooltip_hover = TooltipItem{item.action, item.square};
            app.tooltip_hover_since = t0 - milliseconds(500);
        }
    }
    Pixmap frame = grey_frame(std::uint32_t(w), std::uint32_t(h));
    {
        Canvas canvas(test::shared_engine(), frame);
        const MonotonicInstant now = t0 + milliseconds(70);
        render_toolbar(canvas, app, BgraImage{}, app.state.current_color, {}, now);
        render_selection_controls(canvas, app, false, std::nullopt);
        render_toolbar_tooltip(canvas, app, now);
    }
    expect_matches_reference(frame, "toolbar_scale" + std::to_string(int(s)));
}

TEST(InterfaceReference, ToolbarAtScaleOneAndTwo) {
    toolbar_scene(1);
    toolbar_scene(2);
}

// The eyedropper loupe over a small gradient, and the brush circle with its size badge.
void aids_scene(double s) {
    const double w = 360 * s, h = 260 * s;
    BgraImage image{std::uint32_t(w), std::uint32_t(h), std::vector<std::uint8_t>(std::size_t(w * h * 4))};
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
            p[0] = std::uint8_t(x * 5), p[1] = std::uint8_t(y * 3), p[2] = std::uint8_t((x ^ y) * 7), p[3] = 255;
        }
    EditorUiState app = test::editor_app(w, h, s, Box{0, 0, w, h});
    app.state.tool = Tool::Pen;
    app.state.current_width = 12.5;
    app.size_badge = true;
    Pixmap frame = grey_frame(std::uint32_t(w), std::uint32_t(h));
    {
        Canvas canvas(test::shared_engine(), frame);
        app.pointer_x = 40 * s;
        app.pointer_y = 30 * s;
        render_eyedropper_loupe(canvas, app, image);
        app.pointer_x = 250 * s;
        app.pointer_y = 60 * s;
        render_stroke_width_badge(canvas, app);
    }
    expect_matches_reference(frame, "aids_scale" + std::to_string(int(s)));
}

TEST(InterfaceReference, LoupeAndBadgeAtScaleOneAndTwo) {
    aids_scene(1);
    aids_scene(2);
}

}  // namespace
}  // namespace qv
