/*
 * Reads and writes editable images: a PNG carrying one "quRV" chunk whose payload is a header line
 * with a version, the scene text, a "frame-png" line with a byte count, then the frame PNG.
 * read_quorv_document checks size, signature and chunk framing, requires exactly one such chunk
 * with a matching CRC, then hands its payload to read_payload. document_payload builds that
 * payload, and embed_document_chunk places it in a chunk just before IEND.
 */
#include "core/quorv/container.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

#include "core/png/png_chunks.h"
#include "core/text/numbers.h"
#include "core/text/utf8.h"

namespace qv {

namespace {

constexpr std::string_view document_type = "quRV";
constexpr std::string_view header_prefix = "quorvelle-document ";
constexpr std::string_view frame_prefix = "frame-png ";

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The scene text is every line between the header and the first line starting with the frame
// prefix. That line's count must equal exactly the bytes after its newline, so nothing may follow
// the frame PNG. For example, with a 200-byte payload whose frame line ends at offset 99, the
// count must be 100.
std::expected<OpenedDocument, DocumentError> read_payload(std::span<const std::uint8_t> payload, StrokeCheck strokes) {
    using enum DocumentError;
    std::string_view text = as_text(payload);
    std::size_t header_end = text.find('\n');
    if (text.empty() || header_end == std::string_view::npos) return std::unexpected(Damaged);
    std::string_view header = text.substr(0, header_end);
    if (!header.starts_with(header_prefix)) return std::unexpected(Damaged);
    std::string_view version_text = header.substr(header_prefix.size());
    std::optional<std::uint32_t> version =
        is_valid_utf8(version_text) ? parse_u32(version_text) : std::optional<std::uint32_t>{};
    if (!version || *version == 0) return std::unexpected(Damaged);
    // Version 0 counts as damaged, while any version above the newest known is reported as Newer
    // rather than Damaged.
    if (*version > newest_document_version) return std::unexpected(Newer);

    std::size_t scene_start = header_end + 1;
    // A header with nothing after it is refused. Every line must end in a newline, so a payload
    // with no frame line runs off the end and is refused as well.
    if (scene_start == text.size()) return std::unexpected(Damaged);
    std::size_t line_start = scene_start;
    for (;;) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) return std::unexpected(Damaged);
        std::string_view line = text.substr(line_start, line_end - line_start);
        if (line.starts_with(frame_prefix)) {
            std::string_view count_text = line.substr(frame_prefix.size());
            std::optional<std::uint64_t> count =
                is_valid_utf8(count_text) ? parse_decimal_size(count_text) : std::optional<std::uint64_t>{};
            std::size_t frame_start = line_end + 1;
            if (!count || *count != text.size() - frame_start) return std::unexpected(Damaged);
            // The scene text runs up to the frame line's start, so it keeps the newline of its own
            // last line.
            const std::string_view scene_text = text.substr(scene_start, line_start - scene_start);
            if (strokes == StrokeCheck::None) {
                std::optional<Scene> scene = parse_scene(scene_text, *version);
                if (!scene) return std::unexpected(Damaged);
                return OpenedDocument{std::move(*scene), payload.subspan(frame_start)};
            }
            std::expected<Scene, SceneRefusal> scene = parse_drawable_scene(scene_text, *version);
            // A Damaged refusal stays Damaged; any other refusal from the drawable parse becomes
            // StrokesTooLong.
            if (!scene) return std::unexpected(scene.error() == SceneRefusal::Damaged ? Damaged : StrokesTooLong);
            return OpenedDocument{std::move(*scene), payload.subspan(frame_start)};
        }
        line_start = line_end + 1;
    }
}

}  // namespace

std::expected<OpenedDocument, DocumentError> read_quorv_document(std::span<const std::uint8_t> file,
                                                                 StrokeCheck strokes) {
    using enum DocumentError;
    if (file.size() > max_document_bytes) return std::unexpected(Damaged);
    if (!has_png_signature(file)) return std::unexpected(NotEditable);

    std::size_t documents = 0;
    bool crc_matches = false;
    std::span<const std::uint8_t> payload;
    // A chunk with a bad CRC leaves the payload empty. When there are several document chunks, the
    // last one's values stand, but that case is refused just below anyway.
    bool framed = walk_png_chunks(file, [&](const PngChunk& chunk) {
        if (!chunk.is(document_type)) return;
        ++documents;
        crc_matches = chunk.crc_matches();
        payload = crc_matches ? chunk.data : std::span<const std::uint8_t>{};
    });
    if (!framed) return std::unexpected(Damaged);
    if (documents == 0) return std::unexpected(NotEditable);
    // A single document chunk whose CRC fails is Damaged, not NotEditable.
    if (documents > 1 || !crc_matches) return std::unexpected(Damaged);

    // The scene is bounded by the file size, but a machine short of memory must still get
    // an answer instead of an abort.
    try {
        return read_payload(payload, strokes);
    } catch (const std::bad_alloc&) {
        return std::unexpected(Damaged);
    }
}

std::optional<std::vector<std::uint8_t>> embed_document_chunk(std::span<const std::uint8_t> base_png,
                                                              std::span<const std::uint8_t> payload) {
    // A base shorter than the 8-byte signature is refused before the signature is read.
    if (base_png.size() < 8 || payload.size() > max_document_payload || !has_png_signature(base_png)) {
        return std::nullopt;
    }
    bool has_document = false;
    std::size_t end_offset = 0;
    bool framed = walk_png_chunks(base_png, [&](const PngChunk& chunk) {
        if (chunk.is(document_type)) has_document = true;
        if (chunk.is("IEND")) end_offset = chunk.offset;
    });
    // A PNG that already carries a document is never given a second one, since the reader would
    // refuse it.
    if (!framed || has_document) return std::nullopt;

    // Each chunk adds 12 bytes for its length, type and CRC. The IEND chunk is copied as its 12
    // bytes, and anything after it is dropped. For example, an IEND at offset 1000 with a 500-byte
    // payload gives 1000 + 512 + 12 = 1524 bytes.
    std::size_t output_size = end_offset + 12 + payload.size() + 12;
    if (output_size > max_document_bytes) return std::nullopt;
    try {
        std::vector<std::uint8_t> out;
        out.reserve(output_size);
        out.insert(out.end(), base_png.begin(), base_png.begin() + static_cast<std::ptrdiff_t>(end_offset));
        append_png_chunk(out, document_type, payload);
        auto end_chunk = base_png.subspan(end_offset, 12);
        out.insert(out.end(), end_chunk.begin(), end_chunk.end());
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Writes the layout read_payload expects. The scene text is copied as given, so it must end in a
// newline (or be empty) for the frame line to begin a line.
std::vector<std::uint8_t> document_payload(std::uint32_t version, std::string_view scene_text,
                                           std::span<const std::uint8_t> frame_png) {
    std::string head;
    head += header_prefix;
    append_u64(head, version);
    head += '\n';
    head += scene_text;
    head += frame_prefix;
    // The count is the frame's exact size, which read_payload checks against the bytes that
    // follow.
    append_u64(head, frame_png.size());
    head += '\n';
    std::vector<std::uint8_t> payload;
    payload.reserve(head.size() + frame_png.size());
    payload.insert(payload.end(), head.begin(), head.end());
    payload.insert(payload.end(), frame_png.begin(), frame_png.end());
    return payload;
}

}  // namespace qv
