#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/document/scene_object.h"
#include "core/paths/object_outline.h"
#include "raster/canvas/canvas.h"

namespace qv {

// Paints `objects` in list order onto the canvas: fills before outlines, heads filled,
// highlighter strokes as one even tint, texts and text boxes turned about their box.
// With `skip`, the object whose id is `skip_id` is left out (the text the editor is
// editing draws itself). Blur regions draw nothing here; their pixels are blurred first.
void draw_scene_object(Canvas& canvas, std::span<const SceneObject> objects, bool skip = false,
                       std::uint64_t skip_id = 0);

// Paints the one object at `index` of `objects` as the list paint would (its fill holes and
// attached ends come from the rest of the list).
void draw_scene_object_at(Canvas& canvas, std::span<const SceneObject> objects, std::size_t index);

// The outlines that cut holes into a fill entry's region: every polyline of the rectangles
// and ellipses from position `start` on whose ids the entry lists.
std::vector<Polyline> collect_shape_outlines(const FillEntry& entry, std::span<const SceneObject> objects,
                                             std::size_t start);
inline std::vector<Polyline> gather_shape_outlines(const FillEntry& entry, std::span<const SceneObject> objects,
                                                   std::size_t start) {
    return collect_shape_outlines(entry, objects, start);
}

}  // namespace qv
