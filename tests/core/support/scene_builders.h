/*
 * Builds SceneObject values for the core tests, one helper per kind of shape, each filling in the
 * id, the kind and the same colour {10, 20, 30}, so objects built by different helpers differ only
 * in id, kind and width. arrow_of reaches into an object's kind variant for its Arrow, and
 * same_objects compares two object lists element by element with objects_equal.
 */
#pragma once

// Small constructors for scene objects used across the core tests.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/document/scene_object.h"

namespace qv::model_test {

inline SceneObject rect(std::uint64_t id, double x0, double y0, double x1, double y1, double width = 3.0) {
    return SceneObject{.id = id, .kind = Rectangle{x0, y0, x1, y1}, .color = {10, 20, 30}, .width = width};
}

inline SceneObject ellipse(std::uint64_t id, double x0, double y0, double x1, double y1, double width = 3.0) {
    return SceneObject{.id = id, .kind = Ellipse{x0, y0, x1, y1}, .color = {10, 20, 30}, .width = width};
}

inline SceneObject blur(std::uint64_t id, double x0, double y0, double x1, double y1) {
    // Blur takes no width argument and always gets 7.0, while the other shape builders default to
    // 3.0.
    return SceneObject{.id = id, .kind = Blur{x0, y0, x1, y1}, .color = {10, 20, 30}, .width = 7.0};
}

inline SceneObject line(std::uint64_t id, Point from, Point to, bool head = false, double width = 3.0) {
    Arrow a;
    a.from = from;
    a.to = to;
    a.head = head;
    return SceneObject{.id = id, .kind = a, .color = {10, 20, 30}, .width = width};
}

inline SceneObject stroke(std::uint64_t id, std::vector<Point> points, std::vector<double> widths = {},
                          bool highlight = false, double width = 3.0) {
    // points and widths are moved into the Stroke as given; their lengths are not checked against
    // each other here.
    Stroke s;
    s.points = std::move(points);
    s.widths = std::move(widths);
    s.highlight = highlight;
    return SceneObject{.id = id, .kind = s, .color = {10, 20, 30}, .width = width};
}

inline SceneObject text(std::uint64_t id, Point at, Extent extent, std::optional<LabelMode> label = std::nullopt,
                        double size = 20.0, std::string content = "text") {
    Text t;
    t.label = label;
    t.text = std::move(content);
    t.at = at;
    t.size = size;
    t.extent = extent;
    return SceneObject{.id = id, .kind = t, .color = {10, 20, 30}, .width = 3.0};
}

// std::get throws std::bad_variant_access when the kind is not an Arrow, so call these only on
// objects made with line.
inline Arrow& arrow_of(SceneObject& o) { return std::get<Arrow>(o.kind); }
inline const Arrow& arrow_of(const SceneObject& o) { return std::get<Arrow>(o.kind); }

inline bool same_objects(const std::vector<SceneObject>& a, const std::vector<SceneObject>& b) {
    // The size check comes first because three-iterator std::equal reads b only as far as a's
    // length; without it, an a that matched a prefix of b would count as equal.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), objects_equal);
}

}  // namespace qv::model_test
