#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/quorv/scene.h"

namespace qv {

// Why an editable image cannot be edited. The values are stored nowhere; the first three
// map onto the messages document.not_editable, document.newer and document.damaged.
enum class DocumentError : std::uint8_t {
    NotEditable = 0,     // not a PNG, or a PNG without a document chunk
    Newer = 1,           // written by a newer version of the program
    Damaged = 2,         // everything else
    StrokesTooLong = 3,  // only when asked: a sound document whose strokes are over the drawing limits
};

// Whether the reader refuses strokes over the drawing limits, as an editor about to draw the
// document needs, or reads whatever the format admits.
enum class StrokeCheck : std::uint8_t { None, DrawingLimits };

// The scene of an editable image and its frame PNG, a view into the bytes the document
// was read from: they must outlive it.
struct OpenedDocument {
    Scene scene;
    std::span<const std::uint8_t> frame_png;
};

inline constexpr std::size_t max_document_bytes = 0x1000'0000;      // 256 MiB
inline constexpr std::size_t max_document_payload = 2'147'483'647;  // the largest PNG chunk

// Reads an editable image held whole in memory. Never fails otherwise, whatever the bytes.
std::expected<OpenedDocument, DocumentError> read_quorv_document(std::span<const std::uint8_t> file,
                                                                 StrokeCheck strokes = StrokeCheck::None);

// `base_png` with the document chunk holding `payload` inserted before IEND (and anything
// after IEND dropped); nothing when the base is not a well-framed PNG, already carries a
// document chunk, or the result would be too large.
std::optional<std::vector<std::uint8_t>> embed_document_chunk(std::span<const std::uint8_t> base_png,
                                                              std::span<const std::uint8_t> payload);

// The payload of a document chunk: the header line, the scene text, the frame-png line
// and the frame PNG.
std::vector<std::uint8_t> document_payload(std::uint32_t version, std::string_view scene_text,
                                           std::span<const std::uint8_t> frame_png);

}  // namespace qv
