#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "core/document/drawing_limits.h"
#include "core/document/scene_object.h"
#include "core/geometry/box.h"

namespace qv {

// What a pointer gesture does, with its payload. The index of a kind in `GestureKind` is the
// number it is known by (Draw 0 ... Erase 7).
namespace gesture {

// A new object being drawn: the last object of `objects`. The tallies of the strokes under
// it and of all strokes as they stand let a pen or highlighter stroke take no point that would
// carry the document past the drawing limits.
struct Draw {
    StrokeTally below;
    StrokeTally strokes;
};
// Turning the selection about `centre`.
struct Rotate {
    Point centre;
};
struct Move {};
// Selecting by a dragged rectangle.
struct Marquee {};
// Scaling the selection: `anchor` stays, `corner` is grabbed, `press_frame` is the selection
// frame at the press.
struct Resize {
    Point anchor;
    Point corner;
    Box press_frame;
};
// Dragging an end of the line at `index` in `objects`.
struct Endpoint {
    std::size_t index = 0;
    bool at_start = false;
};
// Dragging the bend handle of the line at `index` in `objects`.
struct Bend {
    std::size_t index = 0;
};
// Objects the eraser has marked; they are removed at the release.
struct Erase {
    std::vector<std::uint64_t> erased;
};

}  // namespace gesture

using GestureKind = std::variant<gesture::Draw, gesture::Rotate, gesture::Move, gesture::Marquee, gesture::Resize,
                                 gesture::Endpoint, gesture::Bend, gesture::Erase>;

// The pointer gesture from a left press to its release.
struct Gesture {
    std::vector<SceneObject> baseline;  // `objects` at the press, restored by a cancel
    GestureKind kind;
    Point press;
    Point latest;
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

}  // namespace qv
