#include "linux/editor/editor_frame_damage.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qv {
namespace {

// Ids of the other objects whose geometry this object's paint is computed from.
template <typename Fn>
void for_each_source(const SceneObject& object, Fn&& fn) {
    if (const Arrow* arrow = std::get_if<Arrow>(&object.kind)) {
        if (arrow->start) fn(arrow->start->target);
        if (arrow->end) fn(arrow->end->target);
    }
    for (const FillEntry& entry : object.fill)
        for (std::uint64_t id : entry.ids) fn(id);
}

}  // namespace

ObjectChanges object_changes(const DrawnFrame& memory, const std::vector<SceneObject>& objects,
                             const std::vector<bool>& drawn) {
    ObjectChanges out;
    out.changed.assign(objects.size(), 1);
    out.match.assign(objects.size(), 0);
    out.replaced.assign(memory.objects.size(), 1);
    // Most frames keep the list as it was, or add or remove near its end: an object is
    // looked for at its own place first, and the ids are hashed only once one is not there.
    // Objects past the end of a list that all kept their places are new: every id it had is
    // taken by the object at its place. Called for each object in order.
    std::unordered_map<std::uint64_t, std::size_t> remembered;
    bool all_in_place = true;
    auto remembered_at = [&](std::size_t i) -> std::optional<std::size_t> {
        if (i < memory.objects.size() && memory.objects[i].id == objects[i].id) return i;
        if (i < memory.objects.size()) all_in_place = false;
        if (all_in_place) return std::nullopt;
        if (remembered.empty() && !memory.objects.empty()) {
            remembered.reserve(memory.objects.size());
            for (std::size_t k = 0; k < memory.objects.size(); ++k) remembered.emplace(memory.objects[k].id, k);
        }
        const auto found = remembered.find(objects[i].id);
        if (found == remembered.end()) return std::nullopt;
        return found->second;
    };

    // Unchanged objects must keep their order among themselves; ids are unique, so a later
    // object found before an earlier one's old place counts as moved in the stacking.
    bool any_kept = false;
    std::size_t last_kept = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::optional<std::size_t> found = remembered_at(i);
        if (!found) continue;
        const std::size_t k = *found;
        if (any_kept && k <= last_kept) continue;
        if (memory.drawn[k] != drawn[i] || !(memory.objects[k] == objects[i])) continue;
        out.changed[i] = 0;
        out.match[i] = k;
        out.replaced[k] = 0;
        any_kept = true;
        last_kept = k;
    }

    // What an object is drawn from may have changed though the object did not: every object
    // that follows a changed one changes too, and so on down the chain, each object reached
    // once from the ids it is drawn from.
    std::unordered_set<std::uint64_t> moved;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (out.changed[i]) moved.insert(objects[i].id);
    for (std::size_t k = 0; k < memory.objects.size(); ++k)
        if (out.replaced[k]) moved.insert(memory.objects[k].id);
    if (moved.empty()) return out;
    // Who follows whom, as (source id, follower) sorted by source: one allocation, where a
    // table of lists would make one per object drawn from another.
    std::vector<std::pair<std::uint64_t, std::size_t>> followers;
    bool any_follows_moved = false;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (!out.changed[i])
            for_each_source(objects[i], [&](std::uint64_t id) {
                followers.emplace_back(id, i);
                any_follows_moved = any_follows_moved || moved.contains(id);
            });
    if (!any_follows_moved) return out;
    std::sort(followers.begin(), followers.end());
    std::vector<std::uint64_t> pending(moved.begin(), moved.end());
    while (!pending.empty()) {
        const std::uint64_t id = pending.back();
        pending.pop_back();
        auto it = std::lower_bound(followers.begin(), followers.end(), std::pair<std::uint64_t, std::size_t>{id, 0});
        for (; it != followers.end() && it->first == id; ++it) {
            const std::size_t i = it->second;
            if (out.changed[i]) continue;
            out.changed[i] = 1;
            out.replaced[out.match[i]] = 1;
            if (moved.insert(objects[i].id).second) pending.push_back(objects[i].id);
        }
    }
    return out;
}

PixelRect union_of(const std::vector<PixelRect>& rects) {
    std::optional<PixelRect> all;
    for (const PixelRect& r : rects)
        if (!r.empty()) all = all ? cover(*all, r) : r;
    return all.value_or(PixelRect{});
}

}  // namespace qv
