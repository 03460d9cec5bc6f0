#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/bgra_image.h"
#include "core/document/scene_object.h"
#include "core/document/scene_objects.h"
#include "core/editor/editor_state.h"
#include "core/error.h"
#include "core/geometry/box.h"
#include "core/geometry/pixel_rect.h"
#include "core/quorv/scene.h"
#include "ui/view/monitors.h"

namespace qv {

// The part of the captured screen an editable image keeps around the selection: the
// selection rounded outwards, grown to every monitor it touches, cut to the capture. In
// capture pixels; whole numbers whenever the monitor rectangles are. With no monitors the
// frame is the whole capture.
Box document_frame(const Box& selection, std::uint32_t capture_width, std::uint32_t capture_height,
                   std::span<const MonitorRect> monitors);
// The frame as pixels of the capture.
PixelRect frame_pixels(const Box& frame);

// Rows `pixels.y ..` of `image` cut to the frame. A frame of no width or height gives an
// image of that size with no pixels, which the PNG encoder then refuses.
Result<BgraImage> cut_frame(const BgraImage& image, const PixelRect& pixels);

// The objects an editable image keeps, one at a time in drawing order: those whose
// visual box, grown by four times their width, meets the frame. Each comes as a copy moved
// into frame coordinates, its line ends whose targets stay behind settled where the editor
// shows them and detached. Ids are still the editor's.
class ObjectsInRegion {
public:
    ObjectsInRegion(std::span<const SceneObject> objects, const Box& frame);

    // The saved objects' ids in drawing order.
    const std::vector<std::uint64_t>& saved_ids() const { return saved_ids_; }
    std::optional<SceneObject> next_object_in_region();

private:
    std::span<const SceneObject> objects_;
    ObjectIndex index_;
    Box frame_;
    std::vector<bool> saved_;
    std::vector<std::uint64_t> saved_ids_;
    IdSet saved_set_;
    std::size_t position_ = 0;
};

// Rewrites every entry's ids to their positions (from 1) in `old_ids`, dropping ids that
// are not there; entries themselves are kept, even when left without ids.
void remap_fill_ids(std::vector<FillEntry>& entries, std::span<const std::uint64_t> old_ids);

// What the writer stores about the editor's state, apart from the pixels.
struct DocumentSceneInput {
    const BgraImage& capture;  // for its size and its origin offset
    Box selection;
    std::span<const SceneObject> objects;
    std::span<const FillEntry> background;
    std::uint64_t last_id = 0;
    std::span<const MonitorRect> monitors;
};

// The scene of an editable image cut to `frame`: the saved objects renumbered 1, 2, ... with
// fill ids and attachments following, coordinates relative to the frame's top-left.
Scene document_scene(const DocumentSceneInput& input, const Box& frame);

}  // namespace qv
