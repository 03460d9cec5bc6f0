// libFuzzer target: any bytes as scene text, the first byte choosing the version. A scene
// the parser accepts must be written back to the same text it reads as, and the reader of a
// scene to draw, which stops keeping strokes once they pass the drawing limits, must give the
// verdict of reading the whole scene and tallying its strokes after.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/document/drawing_limits.h"
#include "core/quorv/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint32_t version = data[0] % 10;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::optional<qv::Scene> scene = qv::parse_scene(text, version);
    std::expected<qv::Scene, qv::SceneRefusal> drawable = qv::parse_drawable_scene(text, version);
    if (!scene) {
        if (drawable || drawable.error() != qv::SceneRefusal::Damaged) std::abort();
        return 0;
    }
    if (!qv::stroke_tally(scene->objects).within_limits()) {
        if (drawable || drawable.error() != qv::SceneRefusal::StrokesTooLong) std::abort();
    } else if (!drawable || qv::format_scene_text(*drawable) != qv::format_scene_text(*scene)) {
        std::abort();
    }
    std::string written = qv::format_scene_text(*scene);
    std::optional<qv::Scene> again = qv::parse_scene(written, qv::scene_version(*scene));
    if (!again || qv::format_scene_text(*again) != written) std::abort();
    return 0;
}
