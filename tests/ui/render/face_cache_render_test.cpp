// Drawing through the face cache must leave exactly the bytes drawing directly leaves: a
// canvas that notes its ink always draws directly, so it gives the expected frame.

#include <gtest/gtest.h>

#include <cstring>

#include "raster/canvas/canvas.h"
#include "raster/canvas/face_cache.h"
#include "raster/canvas/primitives.h"
#include "raster/text/text_engine.h"
#include "support/fonts/fonts.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/editor_app_fixture.h"
#include "ui/render/render_probe.h"
#include "ui/render/render_selection_controls.h"
#include "ui/render/render_toolbar.h"
#include "ui/start_instant.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv {
namespace {

using test::t0;

using test::textured_frame;

void draw_interface(Pixmap& frame, const EditorUiState& app, MonotonicInstant now, bool direct) {
    Canvas canvas(test::shared_engine(), frame);
    std::vector<PixelRect> ink;
    if (direct) canvas.ink = &ink;
    render_toolbar(canvas, app, BgraImage{}, app.state.current_color, {}, now);
    render_selection_controls(canvas, app, false, std::nullopt);
}

bool same_bytes(const Pixmap& a, const Pixmap& b) {
    return a.pixels.size() == b.pixels.size() && std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size()) == 0;
}

struct ToolbarPlacement {
    double scale;
    Box region;
    const char* state;
};

// The toolbar in several states and places; each is drawn after the cache has seen the same
// toolbar elsewhere (shifted by whole pixels), and again over its own last frame.
TEST(FaceCacheRendering, ToolbarThroughTheCacheMatchesDirectDrawingByteForByte) {
    const ToolbarPlacement cases[] = {
        {1.0, {100, 80, 520, 400}, "rest"},
        {2.0, {100, 80, 620, 400}, "hover"},
        {1.25, {101.5, 80.25, 530, 400.75}, "pop"},
        {1.5, {90.3, 70.7, 600.1, 390.9}, "hover"},
        {2.0, {100, 80, 620, 400}, "swatch"},
        {3.0, {60, 40, 700, 300}, "pop-end"},
        {1.0, {3, 3, 500, 560}, "rest"},
    };
    TextEngine& engine = test::shared_engine();
    for (const ToolbarPlacement& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.state << " at " << c.region.x0 << "," << c.region.y0);
        engine.face_cache.clear();
        auto app_at = [&](double shift) {
            EditorUiState app = test::editor_app(
                900, 700, c.scale,
                Box{c.region.x0 + shift, c.region.y0 + shift, c.region.x1 + shift, c.region.y1 + shift});
            app.state.tool = Tool::Pen;
            app.size_badge = true;
            std::string_view state = c.state;
            const std::vector<ToolbarItem> items = layout_toolbar(app);
            if (state == "hover") {
                app.pointer_x = (items[3].square.x0 + items[3].square.x1) / 2;
                app.pointer_y = (items[3].square.y0 + items[3].square.y1) / 2;
            } else if (state == "swatch") {
                app.state.current_color = Rgb{0x12, 0x34, 0x56};  // the custom colour is shown
            }
            return app;
        };
        MonotonicInstant now = t0;
        auto start_pop = [&](EditorUiState& app) {
            app.state.tool = Tool::Rectangle;
            update_toolbar_animations(app, app.state.current_color, {}, t0);
        };
        if (std::string_view(c.state).starts_with("pop"))
            now = t0 + std::chrono::milliseconds(std::string_view(c.state) == "pop" ? 90 : 400);

        // Seen elsewhere first: the tiles are made one pixel to the left and above.
        Pixmap seen = textured_frame(900, 700);
        EditorUiState before = app_at(-1);
        if (std::string_view(c.state).starts_with("pop")) start_pop(before);
        draw_interface(seen, before, now, false);

        EditorUiState app = app_at(0);
        if (std::string_view(c.state).starts_with("pop")) start_pop(app);
        Pixmap expected = textured_frame(900, 700), cached = textured_frame(900, 700);
        draw_interface(expected, app, now, true);
        const std::uint64_t hits = engine.face_cache.hits();
        draw_interface(cached, app, now, false);
        EXPECT_GT(engine.face_cache.hits(), hits) << "the shifted tiles are used";
        EXPECT_TRUE(same_bytes(cached, expected));

        // Over its own last frame: the panels are drawn again beneath each button first.
        draw_interface(expected, app, now, true);
        draw_interface(cached, app, now, false);
        EXPECT_TRUE(same_bytes(cached, expected));
    }
}

// A tile stands only for the pixels it was made over, and nothing cut by the pixmap's edge
// or drawn under a clip is kept.
TEST(FaceCacheRendering, DrawsAgainWhereTheTileCannotStandForTheDrawing) {
    TextEngine& engine = test::shared_engine();
    engine.face_cache.clear();
    // Turned, the ring can be kept only for the place it was drawn at.
    auto ring = [](double cx, double cy, bool turned) {
        return [=](Canvas& c) {
            fill_rounded_rect(c, {cx - 9.3, cy - 9.3, cx + 9.3, cy + 9.3}, DrawColor{0.7f, 0x20, 0x40, 0xE0}, 4);
            if (turned) set_rotation(c, Rotation{cx, cy, 0.6});
            stroke_ellipse(c, DrawColor{1, 0xF0, 0xF0, 0xF0}, cx, cy, 6.4, 5.1, 1.6);
            set_rotation(c, std::nullopt);
        };
    };
    struct Draw {
        double cx, cy;
        std::uint32_t background;
        bool clip;
        bool turned;
        bool hit;
    };
    // A shift keeps the drawing's single-precision points exact shifts of each other only
    // while they stay between the same powers of two (here 32 and 64).
    const Draw draws[] = {
        {45.3, 45.6, 0x808080, false, false, false},  // made
        {45.3, 45.6, 0x808080, false, false, true},   // the same over the same pixels
        {45.3, 45.6, 0x305070, false, false, false},  // the same over other pixels
        {50.3, 48.6, 0x305070, false, false, true},   // shifted by whole pixels
        {50.3, 48.6, 0x305070, true, false, false},   // under a clip
        {12.3, 45.6, 0x305070, false, false, false},  // cut by the left edge
        {12.3, 45.6, 0x305070, false, false, false}, {45.3, 45.6, 0x305070, false, true, false},  // turned: made
        {45.3, 45.6, 0x305070, false, true, true},   // and kept for its place
        {50.3, 48.6, 0x305070, false, true, false},  // but not for another
    };
    for (const Draw& d : draws) {
        SCOPED_TRACE(testing::Message() << d.cx << "," << d.cy << " on " << test::hex_color(d.background));
        Pixmap expected = test::blank_frame(120, 90, d.background), cached = expected;
        {
            Canvas canvas(engine, expected);
            std::vector<PixelRect> ink;
            canvas.ink = &ink;
            ring(d.cx, d.cy, d.turned)(canvas);
        }
        const std::uint64_t hits = engine.face_cache.hits();
        {
            Canvas canvas(engine, cached);
            if (d.clip) canvas.set_clip(PixelRect{0, 0, 120, 60});
            draw_through_cache(canvas, engine.face_cache, whole_pixel_floor(d.cx - 20), whole_pixel_floor(d.cy - 20),
                               ring(d.cx, d.cy, d.turned));
        }
        if (d.clip) {
            Canvas canvas(engine, expected = test::blank_frame(120, 90, d.background));
            canvas.set_clip(PixelRect{0, 0, 120, 60});
            ring(d.cx, d.cy, d.turned)(canvas);
        }
        EXPECT_EQ(engine.face_cache.hits() > hits, d.hit);
        EXPECT_TRUE(same_bytes(cached, expected));
    }
}

}  // namespace
}  // namespace qv
