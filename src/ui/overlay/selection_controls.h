#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/geometry/box.h"
#include "core/geometry/point.h"

namespace qv {

struct EditorUiState;

// The strip above the region's top right corner: the size label (or the two dimension
// fields while they are open) and the full-screen button.
struct SelectionControls {
    enum class Variant : std::uint8_t { SizeLabel = 0, DimensionFields = 1, None = 2 } variant = Variant::None;
    Box width_field;
    Box height_field;
    Box box;
    Box button;
};

SelectionControls layout_selection_controls(const EditorUiState& app);

// The size label's text: the region's whole width and height, each truncated and limited
// to the 32-bit signed range, as "1234 × 400".
std::string size_label_text(const Box& region);

// The union of the box and the button; none when no controls are shown.
std::optional<Box> selection_controls_bounds(const SelectionControls& controls);

}  // namespace qv
