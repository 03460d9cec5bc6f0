#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/geometry/box.h"
#include "raster/text/text_engine.h"
#include "text/message_id.h"
#include "ui/text/text_field.h"

namespace qv {

struct EditorUiState;

// One of the two fields: its text, its rectangle in window pixels and the first byte shown
// at its left edge.
struct DimensionField {
    TextField field;
    Box rect;
    std::size_t scroll_start = 0;
};

// The width (0) and height (1) fields beside the region while they are open.
struct DimensionFields {
    std::array<DimensionField, 2> fields;
    Box box;
    double scale = 1.0;  // the interface scale when they opened; the text size is 14 × scale
    std::size_t active = 0;
    std::optional<MessageId> error;  // `CropInvalid` or `CropOutside`
};

inline double dimension_text_size(const DimensionFields& fields) { return 14.0 * fields.scale; }

// A press on the size label: stores an open text box, cancels a pending gesture, then opens
// the fields for the region (or closes them when there is none).
void close_text_editor(EditorUiState& app, TextEngine& engine);

// Refreshes the widths the controls are sized by, the fields' rectangles and their scroll.
void layout_dimension_fields(EditorUiState& app, TextEngine& engine);

// Scrolls one field so that its caret stays visible, and sets its text origin.
void scroll_dimension_field(DimensionFields& fields, std::size_t index, TextEngine& engine, double size);
void scroll_dimension_field_after_edit(DimensionFields& fields, std::size_t index, TextEngine& engine, double size);

// Pasting or typing into the active field.
void insert_into_dimension_field(DimensionFields& fields, std::string_view text, TextEngine& engine);

// Tab: the other field takes the keyboard with its whole text selected.
void switch_dimension_field(DimensionFields& fields, TextEngine& engine);

// Enter: resizes the region from the two expressions, keeping its top-left corner. False,
// with the error recorded in the fields, when a value is refused or the region would leave
// the window.
bool apply_dimension_fields(DimensionFields& fields, EditorUiState& app);

}  // namespace qv
