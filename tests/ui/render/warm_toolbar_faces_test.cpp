// Warming the toolbar's tiles must leave the frame it drew in exactly as it was, and the
// first frame that shows the toolbar, wherever the region then is, must come out byte for
// byte as drawing it directly would.

#include <gtest/gtest.h>

#include <cstring>

#include "raster/canvas/canvas.h"
#include "raster/text/text_engine.h"
#include "support/fonts/fonts.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/editor_app_fixture.h"
#include "ui/render/render_probe.h"
#include "ui/render/render_selection_controls.h"
#include "ui/render/render_toolbar.h"
#include "ui/render/warm_toolbar_faces.h"

namespace qv {
namespace {

const MonotonicInstant t0{std::chrono::seconds(100)};

bool same_bytes(const Pixmap& a, const Pixmap& b) {
    return a.pixels.size() == b.pixels.size() && std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size()) == 0;
}

void draw_first_toolbar(Pixmap& frame, const EditorUiState& app, bool direct) {
    Canvas canvas(test::shared_engine(), frame);
    std::vector<PixelRect> ink;
    if (direct) canvas.ink = &ink;
    render_toolbar(canvas, app, BgraImage{}, toolbar_shown_color(app), {}, t0);
    render_selection_controls(canvas, app, false, std::nullopt);
}

TEST(WarmToolbarFaces, LeavesTheFrameAsItWasAndTheFirstToolbarFrameUsesTheTiles) {
    struct Case {
        double scale;
        Box region;  // where the user then chooses the region
        Tool tool;
        bool tiles_used;  // at fractional scales a button's place within its pixel may move with the region
    };
    const Case cases[] = {
        {1.0, {100, 80, 520, 400}, Tool::Arrow, true},
        {2.0, {37, 21, 640, 430}, Tool::Pen, true},
        {1.5, {90, 70, 600, 390}, Tool::Arrow, false},
    };
    TextEngine& engine = test::shared_engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale);
        engine.face_cache.clear();
        EditorUiState selecting = test::editor_app(900, 700, c.scale, std::nullopt);
        selecting.selecting_region = true;
        selecting.state.tool = c.tool;

        Pixmap frame = test::textured_frame(900, 700);
        const Pixmap before = frame;
        {
            Canvas canvas(engine, frame);
            warm_toolbar_faces(canvas, selecting, t0);
        }
        EXPECT_TRUE(same_bytes(frame, before)) << "the frame is left as it was";
        EXPECT_GT(engine.face_cache.size(), 0u);

        EditorUiState chosen = test::editor_app(900, 700, c.scale, c.region);
        chosen.state.tool = c.tool;
        Pixmap expected = test::textured_frame(900, 700), cached = test::textured_frame(900, 700);
        draw_first_toolbar(expected, chosen, true);
        const std::uint64_t hits = engine.face_cache.hits();
        draw_first_toolbar(cached, chosen, false);
        // Buttons whose geometry lands on the same doubles wherever they are come from
        // tiles; the others are drawn.
        if (c.tiles_used) EXPECT_GT(engine.face_cache.hits() - hits, 2u);
        EXPECT_TRUE(same_bytes(cached, expected));
    }
}

// Nothing to warm while measuring, or without a region's toolbar: the frame is untouched.
TEST(WarmToolbarFaces, MeasuringCanvasDrawsNothing) {
    TextEngine& engine = test::shared_engine();
    engine.face_cache.clear();
    EditorUiState selecting = test::editor_app(900, 700, 1.0, std::nullopt);
    selecting.selecting_region = true;
    Pixmap frame = test::textured_frame(900, 700);
    const Pixmap before = frame;
    Canvas canvas(engine, frame);
    std::vector<PixelRect> ink;
    canvas.ink = &ink;
    warm_toolbar_faces(canvas, selecting, t0);
    EXPECT_TRUE(ink.empty());
    EXPECT_EQ(engine.face_cache.size(), 0u);
    EXPECT_TRUE(same_bytes(frame, before));
}

}  // namespace
}  // namespace qv
