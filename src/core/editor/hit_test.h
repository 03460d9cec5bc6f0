#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "core/document/scene_objects.h"
#include "core/editor/editor_state.h"
#include "core/geometry/box.h"

namespace qv {

// Pixel tolerances, multiplied by the interface scale.
inline constexpr double handle_pick_radius = 9.0;
inline constexpr double object_pick_tolerance = 7.0;
inline constexpr double rotation_handle_offset = 28.0;
inline constexpr double connector_handle_offset = 12.0;
inline constexpr double text_box_hover_margin = 22.0;

// Distance from `p` to the segment a-b (to `a` when the segment has no length).
double distance_to_segment(Point p, Point a, Point b);

// Whether `p` lies within `tolerance` of what is drawn of `object` (inside the box of a text).
bool hits_object_outline(const SceneObject& object, SceneObjects objects, Point p, double tolerance);

// Whether `p` lies inside a rectangle or ellipse (with half its stroke); false for other kinds.
bool point_in_object_area(const SceneObject& object, Point p);

// The entry of `entries` that covers `p`, the latest winning; holes are looked for among
// objects[first_hole...]. A pass that asks for many objects gives `objects` an index.
std::optional<std::size_t> find_fill_region_at(std::span<const FillEntry> entries, SceneObjects objects,
                                               std::size_t first_hole, Point p);

// The topmost object under `p`: one of its fill regions, else its outline.
std::optional<std::uint64_t> object_at(const EditorState& state, Point p);

// The text box the pointer is over (or the single selected text box, wherever the pointer is).
std::optional<std::uint64_t> text_object_at(const EditorState& state, Point p);

// Connector handles of a text box: the middles of its top, right, bottom and left sides,
// pushed out.
std::optional<std::array<Point, 4>> text_box_handle_points(const EditorState& state, std::uint64_t id);

// The text box whose connector handle is under the pointer.
std::optional<std::uint64_t> text_box_handle_at(const EditorState& state, Point p);

// The union of the selected objects' visual boxes.
std::optional<Box> selection_frame(const EditorState& state);

struct ObjectFrame {
    Box box;
    double angle = 0.0;
};

// The frame the selection is shown in: a single turned rectangle, ellipse or text keeps its
// unrotated box with its angle; everything else is the unturned visual box.
std::optional<ObjectFrame> selected_object_frame(const EditorState& state);

std::optional<Point> rotation_handle_position(const EditorState& state);

struct BendHandle {
    std::size_t index = 0;  // position of the line in `objects`
    Point point;
};
std::optional<BendHandle> bend_handle_position(const EditorState& state);

// The selection handle under the pointer: the gesture it starts, or nothing.
using HandleHit = std::variant<std::monostate, gesture::Rotate, gesture::Resize, gesture::Endpoint, gesture::Bend>;
HandleHit handle_at(const EditorState& state, Point p);

inline bool handle_hit_none(const HandleHit& hit) { return std::holds_alternative<std::monostate>(hit); }

// The stored number of a hit: the gesture kind's number, 255 for none.
std::uint8_t handle_hit_number(const HandleHit& hit);

}  // namespace qv
