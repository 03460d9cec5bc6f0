/*
 * Builds an index from object ids to list positions and answers id lookups over a scene list,
 * through that index when one is given or by scanning otherwise. ObjectIndex keeps two parallel
 * vectors, the sorted ids and the positions they came from, so all objects sharing an id form one
 * contiguous run. SceneObjects::find and positions_of consult that run, and they assume the index
 * was built over the same span they hold.
 */
#include "core/document/scene_objects.h"

#include <algorithm>
#include <numeric>

namespace qv {

ObjectIndex::ObjectIndex(std::span<const SceneObject> objects) : ids_(objects.size()), positions_(objects.size()) {
    // Positions start as 0..n-1, so an already ordered list needs no sort.
    std::iota(positions_.begin(), positions_.end(), 0u);
    // Documents come with their ids in order; a list reordered while editing is sorted here.
    auto by_id = [&](std::uint32_t a, std::uint32_t b) { return objects[a].id < objects[b].id; };
    // stable_sort keeps equal ids in list order, which positions() and find rely on.
    if (!std::is_sorted(positions_.begin(), positions_.end(), by_id))
        std::stable_sort(positions_.begin(), positions_.end(), by_id);
    for (std::size_t k = 0; k < positions_.size(); ++k) ids_[k] = objects[positions_[k]].id;
}

std::span<const std::uint32_t> ObjectIndex::positions(std::uint64_t id) const {
    // Ids handed out one after another stand at their offset from the first: found there
    // alone, the search is spared.
    if (!ids_.empty() && id >= ids_.front() && id - ids_.front() < ids_.size()) {
        const std::size_t k = static_cast<std::size_t>(id - ids_.front());
        // Both neighbours are checked so that a repeated id falls through to equal_range and
        // returns its whole run, not one entry.
        if (ids_[k] == id && (k == 0 || ids_[k - 1] != id) && (k + 1 == ids_.size() || ids_[k + 1] != id))
            return std::span(positions_).subspan(k, 1);
    }
    // An absent id gives first == last and so an empty span.
    const auto [first, last] = std::equal_range(ids_.begin(), ids_.end(), id);
    return std::span(positions_)
        .subspan(static_cast<std::size_t>(first - ids_.begin()), static_cast<std::size_t>(last - first));
}

const SceneObject* SceneObjects::find(std::uint64_t id) const {
    if (index_) {
        const std::span<const std::uint32_t> at = index_->positions(id);
        // The run's front is the lowest position, the same object the scan below would return
        // first.
        return at.empty() ? nullptr : &objects_[at.front()];
    }
    for (const SceneObject& o : objects_)
        if (o.id == id) return &o;
    return nullptr;
}

std::vector<std::size_t> SceneObjects::positions_of(std::span<const std::uint64_t> ids, std::size_t start) const {
    std::vector<std::size_t> found;
    if (index_) {
        for (std::uint64_t id : ids)
            for (std::uint32_t at : index_->positions(id))
                if (at >= start) found.push_back(at);
        // Several ids, or one id repeated in `ids`, can yield positions out of order or twice; the
        // scan branch meets them in order once.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
    } else {
        for (std::size_t i = start; i < objects_.size(); ++i)
            if (std::find(ids.begin(), ids.end(), objects_[i].id) != ids.end()) found.push_back(i);
    }
    return found;
}

}  // namespace qv
