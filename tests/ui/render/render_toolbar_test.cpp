#include "ui/render/render_toolbar.h"

#include <gtest/gtest.h>

#include "raster/canvas/canvas.h"
#include "support/fonts/fonts.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/editor_app_fixture.h"
#include "ui/render/render_probe.h"
#include "ui/start_instant.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv {
namespace {

using std::chrono::milliseconds;
using test::t0;
const Rgb red{0xED, 0x4F, 0x5C}, blue{0x50, 0x99, 0xF4};

struct ToolbarFrame {
    EditorUiState app;
    Pixmap frame = test::blank_frame(800, 600);
    BgraImage image;

    explicit ToolbarFrame(double scale) : app(test::editor_app(800, 600, scale, Box{100, 80, 520, 400})) {
        app.state.tool = Tool::Pen;
        app.state.current_color = red;
    }
    const ToolbarItem& item(const Action& action) const {
        static std::vector<ToolbarItem> items;
        items = layout_toolbar(app);
        for (const ToolbarItem& i : items)
            if (same_button(i.action, action)) return i;
        ADD_FAILURE() << "no such button";
        return items.front();
    }
    void draw(MonotonicInstant now = t0) {
        Canvas canvas(test::shared_engine(), frame);
        render_toolbar(canvas, app, image, app.state.current_color, {}, now);
    }
    // A point of the button's margin, left of its icon: shows the background alone.
    std::uint32_t background(const Action& action, double s) const {
        const Box& b = item(action).square;
        return test::pixel(frame, b.x0 + 2.5 * s, (b.y0 + b.y1) / 2);
    }
    // A pixel on the icon grid point (gx, gy) of the button at rest.
    std::uint32_t icon(const Action& action, double s, double gx, double gy) const {
        const Box& b = item(action).square;
        return test::pixel(frame, b.x0 + (5 + gx) * s, b.y0 + (5 + gy) * s);
    }
};

TEST(ToolbarRendering, ButtonBackgroundsFollowTheirState) {
    for (double s : {1.0, 2.0}) {
        SCOPED_TRACE(s);
        ToolbarFrame t(s);
        const Action pen = select_tool_action(Tool::Pen), rect = select_tool_action(Tool::Rectangle);
        const Action undo = make_action(ActionKind::Undo);
        t.app.pointer_x = t.item(rect).square.x0 + 1;  // hovers the rectangle tool
        t.app.pointer_y = t.item(rect).square.y0 + 1;
        t.draw();
        EXPECT_TRUE(test::near_color(t.background(pen, s), 0x64AAFF)) << "active";
        EXPECT_TRUE(test::near_color(t.background(rect, s), 0x373737)) << "hovered";
        EXPECT_TRUE(test::near_color(t.background(select_tool_action(Tool::Line), s), 0x202020)) << "plain";
        if (s == 2) {  // a 1.6 px stroke covers no whole pixel at scale 1
            EXPECT_TRUE(test::near_color(t.icon(rect, s, 10, 4), 0xEBEBEB)) << "rectangle icon's top edge";
            EXPECT_TRUE(test::near_color(t.icon(pen, s, 12, 4), 0x101620)) << "icon of an active button";
        }

        // Nothing to undo: the button stays dark under the pointer and its icon is grey.
        ToolbarFrame d(s);
        d.app.pointer_x = d.item(undo).square.x0 + 1;
        d.app.pointer_y = d.item(undo).square.y0 + 1;
        d.draw();
        EXPECT_FALSE(d.item(undo).enabled);
        EXPECT_TRUE(test::near_color(d.background(undo, s), 0x202020));
        if (s == 2) {
            EXPECT_TRUE(test::near_color(d.icon(undo, s, 7, 8), 0x646464));
        }
    }
}

TEST(ToolbarRendering, PanelsSurroundEachGroup) {
    ToolbarFrame t(1);
    t.draw();
    const std::vector<ToolbarItem> items = layout_toolbar(t.app);
    const ToolbarGroupBounds bounds = toolbar_group_bounds(items, 1);
    ASSERT_TRUE(bounds.tools && bounds.commands);
    for (const Box& panel : {*bounds.tools, *bounds.commands}) {
        // Inside the panel's rim, but outside every button; outside: the frame untouched.
        EXPECT_TRUE(test::near_color(test::pixel(t.frame, panel.x0 + 2.5, (panel.y0 + panel.y1) / 2), 0x202020));
        // The outline is centred on the edge: half of the edge pixel is outline over the fill.
        EXPECT_TRUE(test::near_color(test::pixel(t.frame, panel.x0 + 0.5, (panel.y0 + panel.y1) / 2), 0x373737, 3));
        EXPECT_EQ(test::pixel(t.frame, panel.x0 - 2, (panel.y0 + panel.y1) / 2), 0x808080u);
    }
}

// A tool that just became active pops from 0.78 past 1.1 back to 1; the one that lost the
// highlight fades out.
TEST(ToolbarRendering, PressPopAndFadeAtStartMiddleAndEnd) {
    struct Case {
        int ms;
        std::uint32_t pen_edge;     // 1 px inside the pen button's square
        std::uint32_t pen_outside;  // 1 px outside it
        std::uint32_t rect_margin;  // the rectangle tool, which lost the highlight
    };
    const Case cases[] = {
        {0, 0x202020, 0x202020, 0x64AAFF},
        {70, 0x64AAFF, 0x64AAFF, 0x29313C},  // t > 1 once eased past 0.55; (1 - 0.5)^3 of the accent
        {400, 0x64AAFF, 0x202020, 0x202020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        ToolbarFrame t(1);
        t.app.state.tool = Tool::Rectangle;
        update_toolbar_animations(t.app, red, {}, t0);
        t.app.state.tool = Tool::Pen;
        update_toolbar_animations(t.app, red, {}, t0);
        t.draw(t0 + milliseconds(c.ms));
        const Box& pen = t.item(select_tool_action(Tool::Pen)).square;
        const double y = (pen.y0 + pen.y1) / 2;
        EXPECT_TRUE(test::near_color(test::pixel(t.frame, pen.x0 + 1, y), c.pen_edge, 6));
        EXPECT_TRUE(test::near_color(test::pixel(t.frame, pen.x0 - 1, y), c.pen_outside, 6));
        EXPECT_TRUE(test::near_color(t.background(select_tool_action(Tool::Rectangle), 1), c.rect_margin, 6));
    }
}

TEST(ToolbarRendering, SwatchOfTheShownColourIsSelected) {
    // The custom colour equals a preset: the preset carries the white ring, the custom swatch not.
    const double s = 2;
    ToolbarFrame t(s);
    t.app.state.current_color = blue;
    t.app.custom_color = blue;
    t.draw();
    auto ring_pixel = [&](const Action& a) {
        const Box& b = t.item(a).square;
        return test::pixel(t.frame, b.x0 + 15 * s + 10.2 * s, b.y0 + 15 * s);
    };
    auto disc_pixel = [&](const Action& a, double r) {
        const Box& b = t.item(a).square;
        return test::pixel(t.frame, b.x0 + 15 * s + r * s, b.y0 + 15 * s);
    };
    EXPECT_TRUE(test::near_color(ring_pixel(color_action(ActionKind::SetColor, blue)), 0xF3F3F3, 10));
    EXPECT_TRUE(test::near_color(ring_pixel(color_action(ActionKind::SetColor, red)), 0x202020));
    // A selected disc is 0.8375 × 8 units: 7.8 units out lies past it, unselected ones reach it.
    EXPECT_TRUE(test::near_color(disc_pixel(color_action(ActionKind::SetColor, blue), 7.8), 0x202020));
    EXPECT_TRUE(test::near_color(disc_pixel(color_action(ActionKind::SetColor, red), 6.5), 0xED4F5C));
    EXPECT_TRUE(test::near_color(disc_pixel(make_action(ActionKind::CustomColor), 6.5), 0x5099F4));
    // The custom swatch's ring starts red at three o'clock.
    EXPECT_TRUE(test::near_color(disc_pixel(make_action(ActionKind::CustomColor), 11), 0xF05050, 24));
}

TEST(ToolbarRendering, EyedropperShowsThePixelUnderThePointer) {
    ToolbarFrame t(1);
    t.image = BgraImage{800, 600, std::vector<std::uint8_t>(800 * 600 * 4, 0)};
    for (std::size_t i = 0; i < t.image.pixels.size(); i += 4) t.image.pixels[i + 1] = 0xC0;  // green
    t.app.eyedropper = true;
    t.app.state.tool = Tool::Pen;
    t.app.pointer_x = 300;
    t.app.pointer_y = 200;
    t.draw();
    // The pen's nib is filled with the shown colour.
    EXPECT_TRUE(test::near_color(t.icon(select_tool_action(Tool::Pen), 1, 5, 14), 0x00C000, 40));
}

}  // namespace
}  // namespace qv
