/*
 * Builds what an editable image stores besides its picture. The selection is widened to a frame of
 * whole capture pixels covering each monitor it overlaps, and that frame is turned into a pixel
 * rectangle and cut out of the capture. ObjectsInRegion picks the objects near the frame and hands
 * them out one at a time as copies moved into frame coordinates. document_scene then renumbers
 * them 1, 2, … in drawing order and rewrites fill ids and arrow attachments through IdPositions,
 * which maps an editor id to its position among the saved ids.
 */
#include "ui/document/document_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/document/object_bounds.h"
#include "core/editor/selection_edits.h"

namespace qv {

namespace {

// NaN counts as the low end: a frame edge that is not a number must not reach an integer.
double clamp_edge(double value, double high) {
    if (!(value >= 0.0)) return 0.0;
    return std::min(value, high);
}

std::uint32_t whole_pixels(double value) {
    // Negative values and NaN give 0; larger values are capped at the 32-bit maximum and their
    // fraction is dropped.
    if (!(value >= 0.0)) return 0;
    return static_cast<std::uint32_t>(std::min(value, 4294967295.0));
}

// Positions of ids in a list in drawing order. Reordering objects in the editor changes
// their drawing order but not their ids, so the list need not be sorted.
class IdPositions {
public:
    explicit IdPositions(std::span<const std::uint64_t> ids) {
        entries_.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) entries_.push_back({ids[i], i});
        // Sorting the (id, position) pairs allows binary search; with a repeated id the lowest
        // position sorts first.
        std::sort(entries_.begin(), entries_.end());
    }

    std::optional<std::size_t> position_of(std::uint64_t id) const {
        // Searching with position 0 finds the first pair with that id, if there is one.
        auto found = std::lower_bound(entries_.begin(), entries_.end(), std::pair{id, std::size_t{0}});
        if (found == entries_.end() || found->first != id) return std::nullopt;
        return found->second;
    }

private:
    std::vector<std::pair<std::uint64_t, std::size_t>> entries_;
};

bool meets_frame(const SceneObject& object, SceneObjects objects, const Box& frame) {
    Box box = object_visual_bounds(object, objects);
    // The margin keeps objects whose stroke reaches into the frame, e.g. a box spanning x 100 to
    // 120 with width 2 counts for any frame whose right edge is at 92 or more; touching edges
    // count too.
    double margin = 4.0 * object.width;
    return frame.x1 >= box.x0 - margin && frame.x0 <= box.x1 + margin && frame.y1 >= box.y0 - margin &&
           frame.y0 <= box.y1 + margin;
}

void remap_fills(std::vector<FillEntry>& entries, const IdPositions& old_ids) {
    for (FillEntry& entry : entries) {
        std::vector<std::uint64_t> ids;
        for (std::uint64_t id : entry.ids) {
            // Adding 1 turns a position into the new id, which is numbered from 1; ids of unsaved
            // objects are dropped and the order of the rest is kept.
            if (std::optional<std::size_t> position = old_ids.position_of(id)) ids.push_back(*position + 1);
        }
        entry.ids = std::move(ids);
    }
}

bool has_end_left_behind(const SceneObject& object, const IdSet& saved) {
    const Arrow* arrow = std::get_if<Arrow>(&object.kind);
    if (arrow == nullptr) return false;
    for (const auto& end : {arrow->start, arrow->end}) {
        if (end && !saved.contains(end->target)) return true;
    }
    return false;
}

void renumber_attachment(std::optional<EndAttachment>& end, const IdPositions& old_ids) {
    if (!end) return;
    if (std::optional<std::size_t> position = old_ids.position_of(end->target)) {
        end->target = *position + 1;
    } else {
        // An end whose target was not saved is detached.
        end.reset();
    }
}

}  // namespace

Box document_frame(const Box& selection, std::uint32_t capture_width, std::uint32_t capture_height,
                   std::span<const MonitorRect> monitors) {
    double width = capture_width;
    double height = capture_height;
    if (monitors.empty()) return {0.0, 0.0, width, height};

    // The selection is rounded outwards, e.g. 10.5 to 20.2 becomes 10 to 21.
    double x0 = std::floor(selection.x0);
    double y0 = std::floor(selection.y0);
    double x1 = std::ceil(selection.x1);
    double y1 = std::ceil(selection.y1);
    Box frame{x0, y0, x1, y1};
    for (const MonitorRect& m : monitors) {
        // The overlap test uses the rounded selection, not the growing frame, and is strict, so a
        // monitor that only touches the selection's edge is not added.
        if (!(m.x0 < x1 && x0 < m.x1 && m.y0 < y1 && y0 < m.y1)) continue;
        // fmin and fmax pass over a NaN.
        frame.x0 = std::fmin(frame.x0, m.x0);
        frame.y0 = std::fmin(frame.y0, m.y0);
        frame.x1 = std::fmax(frame.x1, m.x1);
        frame.y1 = std::fmax(frame.y1, m.y1);
    }
    return {clamp_edge(frame.x0, width), clamp_edge(frame.y0, height), clamp_edge(frame.x1, width),
            clamp_edge(frame.y1, height)};
}

PixelRect frame_pixels(const Box& frame) {
    return {whole_pixels(frame.x0), whole_pixels(frame.y0), whole_pixels(frame.x1 - frame.x0),
            whole_pixels(frame.y1 - frame.y0)};
}

Result<BgraImage> cut_frame(const BgraImage& image, const PixelRect& pixels) {
    // A frame with no area gets the given size but no pixels and skips the bounds check.
    if (pixels.width == 0 || pixels.height == 0) {
        BgraImage empty;
        empty.width = pixels.width;
        empty.height = pixels.height;
        return empty;
    }
    // The frame lies inside the image by construction; checked again because a frame of
    // up to 32,768 × 32,768 pixels must fail cleanly, not read past the buffer.
    if (std::uint64_t{pixels.x} + pixels.width > image.width ||
        std::uint64_t{pixels.y} + pixels.height > image.height || !image.length_matches()) {
        return fail("Invalid BGRA image dimensions or buffer length");
    }
    Result<BgraImage> frame = new_filled_image(pixels.width, pixels.height, 0xFF000000);
    if (!frame) return frame;
    // The copy is packed with no row padding, while the source rows are read at the capture's
    // stride.
    std::size_t row_bytes = std::size_t{pixels.width} * 4;
    for (std::uint32_t y = 0; y < pixels.height; ++y) {
        const std::uint8_t* source =
            image.pixels.data() + (std::size_t{pixels.y} + y) * image.stride() + std::size_t{pixels.x} * 4;
        std::memcpy(frame->pixels.data() + std::size_t{y} * row_bytes, source, row_bytes);
    }
    return frame;
}

ObjectsInRegion::ObjectsInRegion(std::span<const SceneObject> objects, const Box& frame)
    : objects_(objects), index_(objects), frame_(frame) {
    saved_.reserve(objects_.size());
    for (const SceneObject& object : objects_) {
        bool saved = meets_frame(object, SceneObjects(objects_, index_), frame_);
        saved_.push_back(saved);
        if (saved) saved_ids_.push_back(object.id);
    }
    saved_set_ = IdSet(saved_ids_);
}

std::optional<SceneObject> ObjectsInRegion::next_object_in_region() {
    // position_ persists between calls, so each call resumes after the last object returned; once
    // past the end every call returns nothing.
    while (position_ < objects_.size()) {
        std::size_t index = position_++;
        if (!saved_[index]) continue;
        SceneObject copy = duplicate_object(objects_[index]);
        if (has_end_left_behind(copy, saved_set_))
            resolve_arrow_attachments(copy, SceneObjects(objects_, index_), saved_set_);
        // A frame at the origin needs no shift; otherwise the object is moved by minus the frame's
        // top-left.
        if (frame_.x0 != 0.0 || frame_.y0 != 0.0) {
            Box box = object_bounds(copy);
            fit_object_to_box(copy, box, shift_box(box, {-frame_.x0, -frame_.y0}));
        }
        return copy;
    }
    return std::nullopt;
}

void remap_fill_ids(std::vector<FillEntry>& entries, std::span<const std::uint64_t> old_ids) {
    remap_fills(entries, IdPositions(old_ids));
}

Scene document_scene(const DocumentSceneInput& input, const Box& frame) {
    ObjectsInRegion region(input.objects, frame);
    IdPositions old_ids(region.saved_ids());

    Scene scene;
    scene.background = clone_fills({input.background.begin(), input.background.end()});
    remap_fills(scene.background, old_ids);

    scene.objects.reserve(region.saved_ids().size());
    while (std::optional<SceneObject> copy = region.next_object_in_region()) {
        // Objects come out in the same order as saved_ids, so the new id size + 1 equals each
        // object's position + 1 in old_ids, which keeps fills and attachments pointing at the
        // right objects.
        copy->id = scene.objects.size() + 1;
        remap_fills(copy->fill, old_ids);
        if (Arrow* arrow = std::get_if<Arrow>(&copy->kind)) {
            renumber_attachment(arrow->start, old_ids);
            renumber_attachment(arrow->end, old_ids);
        }
        scene.objects.push_back(std::move(*copy));
    }

    PixelRect pixels = frame_pixels(frame);
    auto [origin_x, origin_y] = std::pair{input.capture.x, input.capture.y};
    // The sum is done in unsigned 32-bit arithmetic and converted back, so a negative capture
    // origin works out: a frame at x 100 in a capture at x −1920 gives −1820.
    scene.origin_x = static_cast<std::int32_t>(pixels.x + static_cast<std::uint32_t>(origin_x));
    scene.origin_y = static_cast<std::int32_t>(pixels.y + static_cast<std::uint32_t>(origin_y));
    // The selection is stored relative to the frame's top-left, like the objects.
    scene.region = Box{input.selection.x0 - frame.x0, input.selection.y0 - frame.y0, input.selection.x1 - frame.x0,
                       input.selection.y1 - frame.y0};
    scene.last_id = input.last_id;
    scene.frame_width = pixels.width;
    scene.frame_height = pixels.height;
    return scene;
}

}  // namespace qv
