/*
 * Draws the toolbar: one rounded panel per group, with its buttons and colour swatches. Items come
 * from layout_toolbar and colours from toolbar_color_state. Each button is painted through the
 * face cache at whole-pixel positions so that unchanged faces can be reused. Running animations,
 * looked up per action and class, become scale factors through piecewise-linear keyframes. The
 * shown colour decides which swatch is selected.
 */
#include "ui/render/render_toolbar.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "raster/canvas/face_cache.h"
#include "raster/canvas/path.h"
#include "raster/canvas/primitives.h"
#include "raster/text/text_engine.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/render/toolbar_icons.h"
#include "ui/render/ui_color.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv {

namespace {

// A shown colour outside this list marks the custom swatch as selected.
constexpr Rgb presets[6] = {{0xED, 0x4F, 0x5C}, {0xFA, 0xC0, 0x42}, {0x40, 0xC7, 0x80},
                            {0x50, 0x99, 0xF4}, {0xF5, 0xF5, 0xF8}, {0x1C, 0x1F, 0x28}};

// Cubic ease-out: ease(0.5) = 0.875, so most of the change happens early.
double ease(double p) { return 1.0 - std::pow(1.0 - p, 3); }

struct Key {
    double at, value;
};
template <std::size_t N>
double keyframes(const Key (&keys)[N], double p) {
    if (p <= keys[0].at) return keys[0].value;
    for (std::size_t i = 1; i < N; ++i) {
        if (p <= keys[i].at) {
            const double t = (p - keys[i - 1].at) / (keys[i].at - keys[i - 1].at);
            return keys[i - 1].value + (keys[i].value - keys[i - 1].value) * t;
        }
    }
    return keys[N - 1].value;
}

// The progress of the animation found for this action in class `cls`. It is empty when none runs
// or when the one found is of another kind.
std::optional<double> running(const EditorUiState& app, int cls, AnimationKind kind, const Action& a,
                              MonotonicInstant now) {
    auto found = animation_progress(app.animations, cls, a, now);
    if (!found || found->first != kind) return std::nullopt;
    return found->second;
}

Box scaled_about_centre(const Box& b, double t) {
    const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
    return {cx + (b.x0 - cx) * t, cy + (b.y0 - cy) * t, cx + (b.x1 - cx) * t, cy + (b.y1 - cy) * t};
}

void draw_panel(Canvas& canvas, const Box& b, double s) {
    fill_rounded_rect(canvas, b, ui_color(0x202020), 8 * s);
    stroke_path(canvas, rounded_rect_path(b.x0, b.y0, b.x1, b.y1, 8 * s), ui_color(0x4E4E4E),
                StrokeStyle{float(s), 4.0f, LineCap::Butt, LineJoin::Miter});
}

void draw_swatch(const IconContext& icon, const EditorUiState& app, const ToolbarItem& item, Rgb shown, bool hovered,
                 MonotonicInstant now) {
    const bool custom = item.action.kind == ActionKind::CustomColor;
    const bool shown_is_preset = std::find(std::begin(presets), std::end(presets), shown) != std::end(presets);
    const Rgb colour = custom ? app.custom_color : action_color(item.action);
    // The custom swatch is selected whenever the shown colour is not a preset; a preset swatch is
    // selected when it equals the shown colour.
    const bool selected = custom ? !shown_is_preset : colour == shown;

    double scale = 1.0, ring_opacity = 0.0, ring_scale = 1.0;
    if (selected) {
        scale = 0.8375;
        ring_opacity = 0.95;
        if (auto p = running(app, 0, AnimationKind::BecameCurrent, item.action, now)) {
            // The swatch dips to 0.79, overshoots to 0.855 and settles. Each selected-state track
            // ends on the resting values (scale 0.8375, opacity 0.95, ring 1.0), so the animation
            // finishes without a jump.
            scale = keyframes({{0, 1.0}, {0.4, 0.79}, {0.7, 0.855}, {1, 0.8375}}, *p);
            ring_opacity = keyframes({{0, 0.0}, {0.45, 0.95}, {1, 0.95}}, *p);
            ring_scale = keyframes({{0, 0.8}, {0.45, 1.05}, {1, 1.0}}, *p);
        }
    } else {
        // The leaving track runs from the selected size, 0.8375, back to full size. A hover
        // animation, checked after it, overrides it.
        if (auto p = running(app, 1, AnimationKind::LeftCurrent, item.action, now))
            scale = keyframes({{0, 0.8375}, {0.5, 1.05}, {1, 1.0}}, *p);
        if (auto p = running(app, 2, AnimationKind::HoverIn, item.action, now))
            scale = 1.0 + 0.14 * ease(*p);
        else if (auto q = running(app, 2, AnimationKind::HoverOut, item.action, now))
            scale = 1.14 - 0.14 * ease(*q);
        else if (hovered)
            scale = 1.14;
    }
    const double u = icon.u;
    const Point c{icon.origin.x + 10 * u, icon.origin.y + 10 * u};
    fill_ellipse(icon.canvas, ui_color(colour), c.x, c.y, 8 * scale * u, 8 * scale * u);
    stroke_ellipse(icon.canvas, icon.color, c.x, c.y, 8 * scale * u, 8 * scale * u, u);
    // The custom swatch draws its own ring and never the selection ring.
    if (custom) return draw_custom_ring(icon);
    if (selected)
        stroke_ellipse(icon.canvas, ui_color(0xFFFFFF, float(ring_opacity)), c.x, c.y, 10.2 * ring_scale * u,
                       10.2 * ring_scale * u, 1.8 * u);
}

void draw_button(Canvas& canvas, const EditorUiState& app, const ToolbarItem& item, const ToolbarColorState& colours,
                 double s, MonotonicInstant now) {
    const Action& a = item.action;
    // A button is also active when it is the eyedropper button and the eyedropper is on, or when
    // its tool is the current tool.
    const bool active = item.active || (a.kind == ActionKind::Eyedropper   ? colours.eyedropper
                                        : a.kind == ActionKind::SelectTool ? action_tool(a) == colours.tool
                                                                           : false);
    const bool hovered = item.enabled && box_contains(item.square, colours.pointer);
    double t = 1.0;
    if (auto p = running(app, 0, AnimationKind::Highlighted, a, now))
        t = keyframes({{0, 0.78}, {0.55, 1.1}, {1, 1.0}}, ease(*p));

    const Box b = scaled_about_centre(item.square, t);
    const bool swatch = a.kind == ActionKind::SetColor || a.kind == ActionKind::CustomColor;
    // Swatches get no hover background, because their hover shows as growth instead.
    const std::uint32_t background = active ? 0x64AAFF : (!swatch && hovered) ? 0x373737 : 0x202020;
    fill_rounded_rect(canvas, b, ui_color(background), 5 * s * t);
    if (!active) {
        // After a button loses its highlight, a blue overlay fades out as (1 − p)³.
        if (auto p = running(app, 0, AnimationKind::Unhighlighted, a, now))
            fill_rounded_rect(canvas, b, ui_color(0x64AAFF, float(std::pow(1.0 - *p, 3))), 5 * s * t);
    }

    // Icons scale with the button's animation as well as with the interface scale.
    const double u = t * s;
    const DrawColor icon_colour = !item.enabled ? ui_color(0x646464) : active ? ui_color(0x101620) : ui_color(0xEBEBEB);
    const IconContext icon{canvas, {b.x0 + 5 * u, b.y0 + 5 * u}, u, icon_colour};
    if (swatch) return draw_swatch(icon, app, item, colours.current_color, hovered, now);
    const IconColors icon_colours{colours.current_color, colours.box_color, colours.text_color,
                                  item.enabled && active ? 161.255 : 32.0};
    draw_action_icon(icon, a, icon_colours);
}

}  // namespace

Rgb toolbar_shown_color(const EditorUiState& app) {
    // An open picker's live colour takes precedence, then the text editor's colour, then the
    // state's current colour.
    if (app.picker) return picker_rgb(*app.picker);
    if (app.text_editor) return app.text_editor->color;
    return app.state.current_color;
}

InkState toolbar_ink_state(const EditorUiState& app) {
    if (!app.text_editor) return {};
    return {true, app.text_editor->ink};
}

void render_toolbar(Canvas& canvas, const EditorUiState& app, const BgraImage& image, Rgb shown, const InkState& ink,
                    MonotonicInstant now) {
    const std::vector<ToolbarItem> items = layout_toolbar(app);
    if (items.empty()) return;
    const double s = app_ui_scale(app);
    ToolbarColorState colours = toolbar_color_state(app, shown, ink);
    // While the eyedropper is on and the pointer is off the toolbar, the swatches show the capture
    // pixel under the pointer, clamped onto the image.
    if (app.eyedropper && !toolbar_contains(app, colours.pointer) && image.width > 0 && image.height > 0) {
        const Point d = colours.pointer;  // the document is shown unzoomed and unpanned
        const auto px = std::uint32_t(std::clamp(std::floor(d.x), 0.0, double(image.width - 1)));
        const auto py = std::uint32_t(std::clamp(std::floor(d.y), 0.0, double(image.height - 1)));
        const std::uint8_t* p = image.pixels.data() + (std::size_t{py} * image.width + px) * 4;
        colours.current_color = Rgb{p[2], p[1], p[0]};
    }
    const ToolbarGroupBounds bounds = toolbar_group_bounds(items, s);
    // Group 0 is the tools panel and group 1 the commands panel. Each panel is drawn before its
    // own buttons, which cover it.
    for (std::uint8_t group : {std::uint8_t{0}, std::uint8_t{1}}) {
        const std::optional<Box>& panel = group == 0 ? bounds.tools : bounds.commands;
        if (!panel) continue;
        draw_panel(canvas, *panel, s);
        for (const ToolbarItem& item : items) {
            if (item.group != group) continue;
            // A button's face lies over the panel's plain inside, so it is mostly the same
            // tile from frame to frame, wherever the toolbar has moved by whole pixels.
            const double reach = 4 * s + 2;
            draw_through_cache(canvas, canvas.engine.face_cache, whole_pixel_floor(item.square.x0 - reach),
                               whole_pixel_floor(item.square.y0 - reach),
                               [&](Canvas& c) { draw_button(c, app, item, colours, s, now); });
        }
    }
}

}  // namespace qv
