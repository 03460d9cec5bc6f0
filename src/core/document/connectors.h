#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/document/scene_object.h"
#include "core/document/scene_objects.h"
#include "core/geometry/box.h"

namespace qv {

// Where an elbow connector leaves or enters an object. `direction` (a unit vector pointing
// away from the object) is meaningful only with `has_direction`.
struct EndPort {
    bool has_direction = false;
    Point direction;
    Point point;
};

struct ConnectorRoute {
    EndPort start;
    EndPort end;
};

struct ArrowEnds {
    Point from;
    Point to;
};

// The ends of a line or arrow as drawn: attached ends follow their targets, missing targets
// fall back to the stored points. Absent for other kinds.
std::optional<ArrowEnds> arrow_endpoints(const SceneObject& object, SceneObjects objects);

// The point where the attachment's direction meets the target's outline, pushed out by
// `margin` plus half the target's width; absent when no object has the target id.
std::optional<Point> attachment_anchor(const EndAttachment& attachment, SceneObjects objects, double margin);

// The two ports of an elbow connector; absent unless `object` is an arrow with `elbow` set.
std::optional<ConnectorRoute> connector_route(const SceneObject& object, SceneObjects objects);

// The port in the middle of the side of `object` that faces `toward`, pushed out by `margin`.
EndPort side_port(const SceneObject& object, Point toward, double margin);

// Slides a port along its side to line up with `p` when `p` lies ahead of it, at most
// `reach` to the side and within the side's extent. Returns whether the port moved.
bool align_port(EndPort& port, const SceneObject* object, Point p, double reach);

// Corner points of the right-angled route from `start` to `end` with stubs `stub` long.
std::vector<Point> elbow_route_points(const EndPort& start, const EndPort& end, double stub);

// The elbow connector's drawn path with rounded corners; absent for other objects.
std::optional<std::vector<Point>> elbow_polyline(const SceneObject& object, SceneObjects objects);

// Corner radius and stub length of an elbow connector of stroke width `width`.
double elbow_corner_radius(double width);
double elbow_stub_length(double width);

// The first object in `objects` with `id`, or null.
const SceneObject* find_object(SceneObjects objects, std::uint64_t id);

}  // namespace qv
