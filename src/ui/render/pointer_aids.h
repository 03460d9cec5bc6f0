#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/bgra_image.h"
#include "raster/canvas/canvas.h"

namespace qv {

struct EditorUiState;

// A one-line label bubble beside the pointer, `dx` further right, kept inside the window.
void render_bubble(Canvas& canvas, const EditorUiState& app, std::string_view text, double dx);

// The "Scroll to resize" bubble, while the hint is still pending and a drawing tool could
// be resized by the wheel.
void render_wheel_hint(Canvas& canvas, const EditorUiState& app, bool hint_pending);

// The brush circle at the pointer and, after a size step, the size badge.
void render_stroke_width_badge(Canvas& canvas, const EditorUiState& app);

// The eyedropper's loupe: the capture's pixels around the pointer, magnified, with the
// centre pixel's colour code.
void render_eyedropper_loupe(Canvas& canvas, const EditorUiState& app, const BgraImage& image);

// A size value as the badge writes it: a whole number, halves going to the even neighbour.
std::string badge_number(double value);

}  // namespace qv
