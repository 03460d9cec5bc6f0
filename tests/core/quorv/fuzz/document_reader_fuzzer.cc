// libFuzzer target: any bytes as an editable image. The reader must answer every input
// with a document or one of its three errors, never crash, hang or leak; a document it
// accepts must survive writing and reading again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/quorv/container.h"
#include "core/quorv/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto opened = qv::read_quorv_document(std::span(data, size));
    if (!opened) return 0;
    const qv::Scene& scene = opened->scene;
    std::uint32_t version = qv::scene_version(scene);
    std::optional<qv::Scene> again = qv::parse_scene(qv::format_scene_text(scene), version);
    if (!again || qv::format_scene_text(*again) != qv::format_scene_text(scene)) std::abort();
    return 0;
}
