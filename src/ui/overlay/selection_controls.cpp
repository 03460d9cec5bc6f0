/*
 * Lays out the strip of selection controls from the window size, the interface scale s and the
 * measured text widths stored in EditorUiState. Widths are counted in whole units of s, so field
 * edges land on multiples of the scale. The strip sits 6 s above the region's top-right corner and
 * is clamped inside the window. The input routing and the full-screen toggle call this same layout
 * to hit-test the controls.
 */
#include "ui/overlay/selection_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ui/editor/editor_ui_state.h"

namespace qv {

namespace {

// Field widths in units of s: each wants its text plus 3 s, at least 8 s; when both do not
// fit in the room they share it.
std::pair<double, double> field_units(const ControlsMeasure& m, double s, double t) {
    auto want = [&](double text_width) {
        // Padding is 1.5 times the larger of 2 s and 14 s/12, which is 3 s, and ceil rounds up to
        // whole units; e.g. at s 1 a 20-wide text wants 23 units.
        return std::ceil(std::max(text_width + 1.5 * std::max(2 * s, 14 * s / 12), 8 * s) / s);
    };
    const double c1 = want(m.field_widths[0]), c2 = want(m.field_widths[1]);
    // 16 s of strip padding and the 14 s gap between the fields come off the room t.
    const double avail = std::max(0.0, (t - 16 * s - 14 * s) / s);
    const double half = std::floor(avail / 2);
    // If both fields fit, each gets what it wants. Otherwise a field that fits in half the room
    // keeps its width and the other takes the rest; failing that, they split the room evenly. E.g.
    // avail 30, c1 10, c2 25: half is 15 ≥ 10, so the widths are 10 and 20.
    if (avail >= c1 + c2) return {c1, c2};
    if (half >= c1) return {c1, avail - c1};
    if (half >= c2) return {avail - c2, c2};
    return {half, avail - half};
}

std::string whole_pixels(double v) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    // NaN reads as 0; truncating then clamping keeps the cast defined for huge or infinite sizes.
    if (std::isnan(v)) return "0";
    return std::to_string(static_cast<std::int32_t>(std::clamp(std::trunc(v), lo, hi)));
}

}  // namespace

SelectionControls layout_selection_controls(const EditorUiState& app) {
    SelectionControls out;
    if (!app.region) return out;
    const double s = app_ui_scale(app);
    const double W = app.window_width, H = app.window_height;
    // The strip is 26 s tall but never taller than the window; t is the width left after the
    // button and a 4 s gap.
    const double r = std::min(26 * s, H);
    const double t = std::max(W - 4 * s - r, 0.0);

    const bool fields = app.dimension_fields.has_value();
    double w = 92 * s, a1 = 0, a2 = 0;
    if (fields) {
        auto [u1, u2] = field_units(app.controls_measure, s, t);
        a1 = u1 * s;
        a2 = u2 * s;
        w = 14 * s + a1 + a2;
    } else if (app.controls_measure.kind == ControlsMeasure::Kind::Label) {
        w = std::ceil(app.controls_measure.label_width / s) * s;
    }
    const double B = std::min(16 * s + w, t);
    const double C = std::min(4 * s + B + r, W);
    // Because C ≤ W and r ≤ H, neither upper limit is negative. The strip is right-aligned to the
    // region and 6 s above it, and moves down to the window top when the region is near it.
    const double x = std::min(std::max(app.region->x1 - C, 0.0), W - C);
    const double y = std::min(std::max(app.region->y0 - r - 6 * s, 0.0), H - r);

    out.variant = fields ? SelectionControls::Variant::DimensionFields : SelectionControls::Variant::SizeLabel;
    out.box = {x, y, x + B, y + r};
    // The button is the last r × r square of the strip; the gap before it is C - B - r, 4 s unless
    // the window width clamps C.
    out.button = {x + C - r, y, x + C, y + r};
    if (fields) {
        out.width_field = {x + 8 * s, y + 3 * s, x + 8 * s + a1, y + 23 * s};
        const double hx = out.width_field.x1 + 14 * s;
        out.height_field = {hx, y + 3 * s, hx + a2, y + 23 * s};
    }
    return out;
}

std::string size_label_text(const Box& region) {
    return whole_pixels(region.x1 - region.x0) + " × " + whole_pixels(region.y1 - region.y0);
}

std::optional<Box> selection_controls_bounds(const SelectionControls& controls) {
    if (controls.variant == SelectionControls::Variant::None) return std::nullopt;
    return Box{std::min(controls.box.x0, controls.button.x0), std::min(controls.box.y0, controls.button.y0),
               std::max(controls.box.x1, controls.button.x1), std::max(controls.box.y1, controls.button.y1)};
}

}  // namespace qv
