#pragma once

#include <optional>
#include <span>

#include "core/bgra_image.h"
#include "core/document/scene_object.h"
#include "core/error.h"
#include "core/geometry/box.h"

namespace qv {

struct TextEngine;

// The finished picture of a capture cut to the selection: blur regions applied, then the
// background fills, then every object, all at full size before the crop so that shapes
// crossing the selection's edge are cut exactly as the editor shows them. Fractional
// selection edges grow outwards to whole pixels; the result is opaque and at the origin.
Result<BgraImage> render_selection_bgra(TextEngine& engine, const BgraImage& capture,
                                        const std::optional<Box>& selection, std::span<const SceneObject> objects,
                                        std::span<const FillEntry> background);

}  // namespace qv
