/*
 * Reads the interface scale from the monitor at a focus point and keeps tool sizes in proportion
 * when it changes. It also steps stroke width and text size along fixed ladders. update_ui_scale
 * compares against and then updates last_applied_scale in ScaleFollowers, so each change is
 * applied once.
 */
#include "ui/view/interface_scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace qv {

namespace {

// Both ladders ascend, as the binary searches below require.
constexpr std::array<double, 18> stroke_width_ladder{1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 36, 40};
constexpr std::array<double, 31> text_size_ladder{8,   10,  12,  14,  16,  18,  20,  22,  24, 28, 32,
                                                  36,  40,  44,  48,  56,  64,  72,  80,  88, 96, 112,
                                                  128, 144, 160, 176, 192, 224, 256, 288, 300};

// Up, 9 moves to 10 and 40 stays 40; down, 9 or 10 moves to 8 and 1 stays 1.
double step_ladder(std::span<const double> ladder, std::int32_t steps, double value) {
    // Counting down in 64 bits: the magnitude of the smallest 32-bit number does not fit 32.
    std::int64_t remaining = steps < 0 ? -std::int64_t{steps} : std::int64_t{steps};
    for (; remaining > 0; --remaining) {
        if (steps > 0) {
            auto next = std::upper_bound(ladder.begin(), ladder.end(), value);
            if (next == ladder.end()) break;
            value = *next;
        } else {
            auto next = std::lower_bound(ladder.begin(), ladder.end(), value);
            if (next == ladder.begin()) break;
            value = *(next - 1);
        }
    }
    return value;
}

double rescaled(double value, double ratio, double low, double high) {
    // std::round rounds halves away from zero; NaN (from a NaN size) falls to the low end.
    double result = std::round(value * ratio);
    // Width 5 at ratio 1.5 becomes 8 (7.5 rounded up); eraser 4 at ratio 0.5 becomes 2, clamped up
    // to 4.
    if (!(result >= low)) return low;
    return std::min(result, high);
}

}  // namespace

Point scale_focus(const std::optional<Box>& selection, Point pointer) {
    if (!selection) return pointer;
    // The midpoint of the region's corners.
    return {(selection->x0 + selection->x1) * 0.5, (selection->y0 + selection->y1) * 0.5};
}

double ui_scale_at_focus(const MonitorLayout& layout, const std::optional<Box>& selection, Point pointer) {
    return ui_scale_at(layout, scale_focus(selection, pointer));
}

void update_ui_scale(const MonitorLayout& layout, Point focus, EditorState& state, ScaleFollowers& followers) {
    double scale = ui_scale_at(layout, focus);
    state.ui_scale = scale;
    // The scale is stored even when unchanged, but sizes move only on a change.
    if (scale == followers.last_applied_scale) return;
    // The ratio is taken against the last fitted scale, so width 3 going from scale 1 to 1.5
    // becomes 5 (4.5 rounded up).
    double ratio = scale / followers.last_applied_scale;
    state.current_width = rescaled(state.current_width, ratio, 1.0, 40.0);
    state.eraser_size = rescaled(state.eraser_size, ratio, 4.0, 128.0);
    followers.new_text_size = static_cast<float>(rescaled(followers.new_text_size, ratio, 8.0, 300.0));
    followers.last_applied_scale = scale;
}

double brush_preview_size(const EditorState& state) {
    switch (state.tool) {
        case Tool::Highlighter:
            return 5.0 * state.current_width;
        case Tool::Eraser:
            return state.eraser_size;
        default:
            return state.current_width;
    }
}

double step_stroke_width(std::int32_t steps, double width) { return step_ladder(stroke_width_ladder, steps, width); }

double step_text_size(std::int32_t steps, double size) { return step_ladder(text_size_ladder, steps, size); }

}  // namespace qv
