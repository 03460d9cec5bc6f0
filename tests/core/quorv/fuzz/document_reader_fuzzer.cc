// libFuzzer target: any bytes as an editable image. The reader must answer every input
// with a document or one of its three errors, never crash, hang or leak; a document it
// accepts must survive writing and reading again unchanged.
//
// Mutated payloads almost never keep a valid checksum, which would stop the fuzzer at the
// chunk check; for half of the inputs (chosen by the last byte) the document chunks'
// checksums are made right first so that the payload and scene readers are reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include <zlib.h>

#include "core/quorv/container.h"
#include "core/quorv/scene.h"

namespace {

std::uint32_t read_be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void fix_document_checksums(std::vector<std::uint8_t>& file) {
    std::size_t at = 8;
    while (file.size() >= at + 12) {
        std::size_t length = read_be32(&file[at]);
        if (file.size() - at - 12 < length) return;
        if (file[at + 4] == 'q' && file[at + 5] == 'u' && file[at + 6] == 'R' && file[at + 7] == 'V') {
            auto crc = static_cast<std::uint32_t>(::crc32(0, &file[at + 4], static_cast<uInt>(4 + length)));
            for (int i = 0; i < 4; ++i) file[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        at += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    if (size > 0 && (data[size - 1] & 1) != 0) fix_document_checksums(file);
    auto opened = qv::read_quorv_document(file);
    if (!opened) return 0;
    const qv::Scene& scene = opened->scene;
    std::uint32_t version = qv::scene_version(scene);
    std::optional<qv::Scene> again = qv::parse_scene(qv::format_scene_text(scene), version);
    if (!again || qv::format_scene_text(*again) != qv::format_scene_text(scene)) std::abort();
    return 0;
}
