#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/editor/editor_state.h"

namespace qv {

// The left press: cancels a pending gesture, then selects or creates as the tool says and
// makes the new pending gesture. Non-finite coordinates are ignored.
void begin_gesture(EditorState& state, bool shift, bool alt, bool ctrl, double x, double y);

// A pointer move, or a modifier change re-applied at `latest`.
void continue_gesture(EditorState& state, double x, double y);

// The release: ends the pending gesture with at most one undo step.
void finish_gesture(EditorState& state);

// Starts turning the selection from a rotation handle the editor window found itself.
void begin_rotate_gesture(EditorState& state, double x, double y);

// `p` moved to the nearest multiple of 45 degrees about `anchor`, at the same distance.
Point snap_to_45_degrees(Point anchor, Point p);

// The rectangle, ellipse or text box among objects[0..count) (topmost first) that holds `p`.
std::optional<EndAttachment> shape_attachment_at(std::span<const SceneObject> objects, std::size_t count, Point p);

// The rectangle, ellipse or text box among objects[0..count) (topmost first, `excluded`
// skipped) whose outline is within `tolerance` of `p` or whose fill holds it.
std::optional<EndAttachment> connector_attachment_at(std::span<const SceneObject> objects, std::size_t count,
                                                     std::optional<std::uint64_t> excluded, Point p, double tolerance);

// The bend that puts the middle of the curve from `from` to `to` at `p`.
Bend bend_from_point(Point from, Point to, Point p);

}  // namespace qv
