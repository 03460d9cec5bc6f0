/*
 * Copies the selection as clones and pastes them back as new objects with fresh ids. Each paste
 * since the copy is offset further than the one before, and the whole paste is recorded as one
 * undo step.
 */
#include "linux/editor/editor_paste.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "core/document/object_bounds.h"
#include "core/editor/selection_edits.h"
#include "core/editor/undo_history.h"

namespace qv {

std::vector<SceneObject> copy_selected_objects(const EditorState& state) { return selected_clones(state); }

void paste_objects(EditorState& state, const std::vector<SceneObject>& copied, std::uint32_t& paste_count) {
    // The count saturates instead of wrapping and grows even when nothing was copied; paste n is
    // offset by 16 × n px, so the third paste since a copy lands 48 px off.
    if (paste_count < std::numeric_limits<std::uint32_t>::max()) ++paste_count;
    const double offset = 16.0 * paste_count;
    if (copied.empty()) return;
    // Keeps last_id + copied.size() from overflowing, since ids are handed out by incrementing
    // last_id.
    if (copied.size() > std::numeric_limits<std::uint64_t>::max() - state.last_id) return;
    std::vector<SceneObject> clones;
    clones.reserve(copied.size());
    for (const SceneObject& object : copied) clones.push_back(duplicate_object(object));

    cancel_gesture(state);
    // The baseline is cloned after the gesture is cancelled and before any change, so undo returns
    // to this state.
    std::vector<SceneObject> baseline = clone_objects(state.objects);
    std::unordered_map<std::uint64_t, std::uint64_t> new_ids;
    std::vector<std::uint64_t> pasted_ids;
    // Example: with last_id 10, copies with ids 3 and 7 map 3→11 and 7→12.
    for (const SceneObject& clone : clones) {
        ++state.last_id;
        new_ids[clone.id] = state.last_id;
        pasted_ids.push_back(state.last_id);
    }
    // Attachments resolve against the copies as they were copied, then point at the new ids.
    std::vector<std::uint64_t> copied_ids;
    for (const SceneObject& clone : clones) copied_ids.push_back(clone.id);
    const IdSet kept(copied_ids);
    const ObjectIndex copied_index(copied);
    state.selected_ids.clear();
    for (std::size_t i = 0; i < clones.size(); ++i) {
        SceneObject& clone = clones[i];
        // Attachments are resolved on the old ids against the copied set; new_ids.at then needs
        // each end that is still attached to target a copied object.
        resolve_arrow_attachments(clone, SceneObjects(copied, copied_index), kept);
        if (Arrow* arrow = std::get_if<Arrow>(&clone.kind)) {
            for (std::optional<EndAttachment>* end : {&arrow->start, &arrow->end})
                if (*end) (*end)->target = new_ids.at((*end)->target);
        }
        // Fill ids outside the copies are dropped, and the rest are renamed to the new ids.
        for (FillEntry& entry : clone.fill) {
            std::vector<std::uint64_t> kept;
            for (std::uint64_t id : entry.ids)
                if (auto it = new_ids.find(id); it != new_ids.end()) kept.push_back(it->second);
            entry.ids = std::move(kept);
        }
        const Box bounds = object_bounds(clone);
        // The target box has the same size, shifted by the offset, so the object moves without
        // scaling.
        fit_object_to_box(clone, bounds,
                          Box{bounds.x0 + offset, bounds.y0 + offset, bounds.x1 + offset, bounds.y1 + offset});
        // The fresh id is set last, after every lookup by the old id.
        clone.id = pasted_ids[i];
        state.selected_ids.push_back(clone.id);
        state.objects.push_back(std::move(clone));
    }
    commit_undo_step(state, std::move(baseline));
}

}  // namespace qv
