#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/scene_object.h"
#include "core/geometry/box.h"

namespace qv {

// Everything an editable image holds besides its pixels.
struct Scene {
    std::vector<FillEntry> background;
    std::vector<SceneObject> objects;  // drawing order, ids strictly increasing
    std::int32_t origin_x = 0;         // the frame's top-left in the capture it was cut from
    std::int32_t origin_y = 0;
    Box region;  // the selected region in frame pixels
    std::uint64_t last_id = 0;
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
};

inline constexpr std::uint32_t newest_document_version = 8;
inline constexpr std::uint32_t max_frame_side = 32'768;
inline constexpr std::size_t max_scene_objects = 100'000;

// The elements of a scene that its reader counts against `scene_element_limit`: fill
// entries and their ids (the background's too), stroke points and widths.
std::uint64_t scene_elements(std::span<const FillEntry> background, std::span<const SceneObject> objects);

// True when the scene is one the format can hold and the editor can open: sizes, the
// region inside the frame, ids in order, every number finite, every fill id an object.
bool check_scene_limits(const Scene& scene);

// The lowest document version that holds everything in the scene.
std::uint32_t scene_version(const Scene& scene);

// The scene text of an editable image, and its reader. The reader refuses anything that
// the version does not allow and any scene `check_scene_limits` refuses.
std::string format_scene_text(const Scene& scene);
std::optional<Scene> parse_scene(std::string_view text, std::uint32_t version);

// Why a scene the editor is to draw was refused.
enum class SceneRefusal : std::uint8_t {
    Damaged,         // what parse_scene refuses
    StrokesTooLong,  // a scene parse_scene reads, its strokes over the drawing limits
};

// parse_scene for a scene the editor is to draw, refusing one whose strokes are over the
// drawing limits. The strokes are tallied while they are read, so that a hostile text stops
// costing memory and time as soon as the tally passes the limits; the rest is still read,
// only to tell a damaged text from one that is merely too long.
std::expected<Scene, SceneRefusal> parse_drawable_scene(std::string_view text, std::uint32_t version);

}  // namespace qv
