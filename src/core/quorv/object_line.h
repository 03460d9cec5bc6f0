#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/drawing_limits.h"
#include "core/document/scene_object.h"
#include "core/quorv/scene_values.h"

namespace qv {

// The largest text value of an object line: 1,048,576 bytes as hexadecimal digits.
inline constexpr std::size_t object_text_max_digits = 2 * text_max_bytes;

// One "object " line (without its LF) of a scene text: key=value tokens in any order,
// each key at most once and only the keys the object's kind uses.
// With `strokes`, the points of a stroke are tallied as they are read, and once the tally is
// over the drawing limits they are checked but no longer kept, beyond the first of each stroke
// (a scene whose strokes are over is refused, and keeping them would cost memory and time for
// nothing); the widths of such a stroke are then checked the same way.
std::optional<SceneObject> parse_object_line(std::string_view line, std::uint32_t version, ElementCounter& counter,
                                             StrokeTally* strokes = nullptr);

// Appends the line for `object` (without LF), keys in their fixed order.
void format_object_line(std::string& out, const SceneObject& object);

}  // namespace qv
