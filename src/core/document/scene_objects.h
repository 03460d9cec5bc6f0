#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/document/scene_object.h"

namespace qv {

// The positions of a list's objects ordered by id, so that a pass over the whole list can
// look ids up in log time instead of scanning the list for each object it meets.
class ObjectIndex {
public:
    explicit ObjectIndex(std::span<const SceneObject> objects);

    // The positions of the objects with `id`, in list order.
    std::span<const std::uint32_t> positions(std::uint64_t id) const;

private:
    std::vector<std::uint64_t> ids_;  // sorted; ids_[k] is the id at positions_[k]
    std::vector<std::uint32_t> positions_;
};

// A scene's objects in drawing order as the geometry reads them: attached ends and fill
// holes name other objects by id. Built from a list alone, a lookup scans it; with an
// index over the same list, it does not.
class SceneObjects {
public:
    SceneObjects() = default;
    template <class Range>
    requires std::convertible_to<Range&&, std::span<const SceneObject>> SceneObjects(Range&& objects)
        : objects_(std::forward<Range>(objects)) {}
    SceneObjects(std::span<const SceneObject> objects, const ObjectIndex& index) : objects_(objects), index_(&index) {}

    std::span<const SceneObject> list() const { return objects_; }
    std::size_t size() const { return objects_.size(); }
    const SceneObject& operator[](std::size_t i) const { return objects_[i]; }

    // The first object with `id`, or null.
    const SceneObject* find(std::uint64_t id) const;

    // The positions of the objects whose ids `ids` names, from `start` on, in list order
    // and each once.
    std::vector<std::size_t> positions_of(std::span<const std::uint64_t> ids, std::size_t start) const;

private:
    std::span<const SceneObject> objects_;
    const ObjectIndex* index_ = nullptr;
};

}  // namespace qv
