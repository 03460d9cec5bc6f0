#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/document/scene_object.h"

namespace qv {

struct ObjectOrders {
    std::vector<std::uint64_t> old_order;
    std::vector<std::uint64_t> new_order;
};

struct BackgroundFills {
    std::vector<FillEntry> old_fills;
    std::vector<FillEntry> new_fills;
};

// One entry of the undo history: copies of only the objects a change touched (as they were,
// and as they became) with the id orders around it, and/or the background fill list before
// and after. It refers to nothing in the scene.
struct UndoStep {
    std::vector<SceneObject> old_objects;  // removed or altered, in their old drawing order
    std::vector<SceneObject> new_objects;  // added or altered, in their new drawing order
    std::optional<ObjectOrders> orders;
    std::optional<BackgroundFills> background_fills;
};

}  // namespace qv
