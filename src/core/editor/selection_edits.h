#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/document/scene_objects.h"
#include "core/editor/editor_state.h"
#include "core/geometry/box.h"

namespace qv {

// One entry of a text-size edit: the new font size of a text and its extent laid out at
// that size (measured by the caller).
struct TextSizeChange {
    std::uint64_t id = 0;
    double size = 0.0;
    Extent extent;
};

// Gives the current colour to the selected objects (blur regions excepted), or to the
// object being drawn.
void apply_color_to_selection(EditorState& state);

// Sets the text colour of the selected text boxes; nothing means the automatic colour.
void apply_ink_to_selection(EditorState& state, std::optional<Rgb> ink);

// Applies new sizes and extents to text objects: all of them, or none when one is invalid.
void set_text_sizes(EditorState& state, std::span<const TextSizeChange> changes);

void delete_selection(EditorState& state);

// Moves the selection by (dx, dy) as one undo step.
void move_selection(EditorState& state, double dx, double dy);

// Page Up (`forward`) and Page Down: past the nearest overlapping object, or with `to_end`
// to the very top or bottom.
void reorder_selection(EditorState& state, bool forward, bool to_end);

// Deep copies of the selected objects in drawing order, their line ends settled against the
// selection.
std::vector<SceneObject> selected_clones(const EditorState& state);

// Stores the resolved ends of a line in `from` and `to`, then drops the attachments whose
// targets are not among `kept`. Other kinds are left alone. A pass over many lines hands the
// scene with its index, so that each end finds its target without a scan.
void resolve_arrow_attachments(SceneObject& object, SceneObjects scene, const IdSet& kept);

// Maps the object's geometry from `old_box` onto `new_box`. An axis of `old_box` narrower
// than 0.001 is only shifted. Results that would not be finite leave the object as it was.
void fit_object_to_box(SceneObject& object, const Box& old_box, const Box& new_box);

// Ids, in drawing order, of the unselected objects whose visual box lies wholly inside `box`.
std::vector<std::uint64_t> objects_inside_rect(const EditorState& state, const Box& box);

}  // namespace qv
