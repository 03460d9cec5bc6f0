/*
 * Builds a SceneObject from an id, kind, colour and width; every other field keeps its default.
 */
#pragma once

#include <cstdint>

#include "core/document/scene_object.h"

namespace qv::test {

inline SceneObject object_of(std::uint64_t id, const ObjectKind& kind, Rgb color = {0, 0, 255}, double width = 4) {
    SceneObject object;
    object.id = id;
    object.kind = kind;
    object.color = color;
    object.width = width;
    return object;
}

}  // namespace qv::test
