/*
 * Hit-tests scene objects at a point against their fill regions and drawn outlines.
 * topmost_text_object_at searches from the end of the list, which is the top. The two next_
 * functions are resumable searches that keep their place in the caller's cursor. any_object_hit_at
 * tests only the suffix of the list that starts at the cursor.
 */
#include "ui/overlay/object_hits.h"

#include "core/editor/hit_test.h"

namespace qv {

namespace {

bool hit_by_fill(SceneObjects objects, std::size_t i, Point p) {
    const SceneObject& o = objects[i];
    // The fill region lookup is given i + 1, the index just after this object.
    return !o.fill.empty() && point_in_object_area(o, p) && find_fill_region_at(o.fill, objects, i + 1, p);
}

}  // namespace

std::optional<std::size_t> topmost_text_object_at(std::span<const SceneObject> objects, Point p) {
    // i-- > 0 walks from the last index down to 0 and ends without wrapping on an empty list.
    for (std::size_t i = objects.size(); i-- > 0;) {
        if (!std::holds_alternative<Text>(objects[i].kind)) continue;
        if (hit_by_fill(objects, i, p) || hits_object_outline(objects[i], objects, p, 5.0)) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> next_object_with_id(std::span<const SceneObject> objects, std::size_t& cursor,
                                               std::span<const std::uint64_t> ids) {
    if (ids.empty()) {
        // An empty id list exhausts the cursor, so later calls with the same cursor also return
        // nothing at once.
        cursor = objects.size();
        return std::nullopt;
    }
    while (cursor < objects.size()) {
        // The cursor moves past the match before returning, so the next call resumes after it.
        const std::size_t i = cursor++;
        if (objects[i].id == ids.front()) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> next_point_within(std::span<const Point> points, std::size_t& cursor, Point position,
                                             double radius) {
    while (cursor < points.size()) {
        const std::size_t i = cursor++;
        if (distance(points[i], position) < radius) return i;
    }
    return std::nullopt;
}

bool any_object_hit_at(std::span<const SceneObject> all, std::size_t cursor, Point p, double tolerance) {
    // The index covers the whole list, not just the suffix being tested, so lookups can reach
    // objects before the cursor.
    const ObjectIndex index(all);
    const SceneObjects objects(all, index);
    for (std::size_t i = cursor; i < all.size(); ++i)
        if (hit_by_fill(objects, i, p) || hits_object_outline(all[i], objects, p, tolerance)) return true;
    return false;
}

}  // namespace qv
