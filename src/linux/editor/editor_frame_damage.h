#pragma once

#include <cstddef>
#include <vector>

#include "core/document/scene_object.h"
#include "core/geometry/pixel_rect.h"
#include "linux/editor/drawn_frame.h"

namespace qv {

// How the objects of this frame relate to those the last frame painted.
struct ObjectChanges {
    std::vector<char> changed;       // per object: its paint must be redrawn where it lands now
    std::vector<std::size_t> match;  // per unchanged object: its index in the memory
    std::vector<char> replaced;      // per remembered object: its old paint must be wiped
};

// An object is unchanged when it was painted last frame exactly as now, in the same order
// relative to the other unchanged objects, and nothing it is drawn from (an attached end's
// target, a shape cutting a hole into its fill) changed. Everything else is repainted where
// it was and where it is: the frame then equals one drawn from scratch.
ObjectChanges object_changes(const DrawnFrame& memory, const std::vector<SceneObject>& objects,
                             const std::vector<bool>& drawn);

// The smallest rectangle holding all of `rects`; empty for none.
PixelRect union_of(const std::vector<PixelRect>& rects);

}  // namespace qv
