#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/bgra_image.h"
#include "core/document/scene_object.h"
#include "core/error.h"
#include "core/geometry/box.h"
#include "core/quorv/container.h"
#include "text/message_id.h"
#include "ui/view/monitors.h"

namespace qv {

struct TextEngine;

// What an editable image is made from: the editor's capture, selection and scene, and the
// monitors that decide how much of the screen around the selection is kept.
struct DocumentSource {
    const BgraImage& capture;
    std::optional<Box> selection;
    std::span<const SceneObject> objects;
    std::span<const FillEntry> background;
    std::uint64_t last_id = 0;
    std::span<const MonitorRect> monitors;
};

// The bytes of an editable image: the PNG of the finished selection, exactly as a plain
// save makes it, carrying the scene and the frame (the screen around the selection, blur
// regions applied, so the unblurred pixels never reach the file). Errors of the rendering
// and the PNG encoder come back unchanged; a capture that cannot be kept as an editable
// image gives the visible error.not_editable_capture.
Result<std::vector<std::uint8_t>> write_editable_document(TextEngine& engine, const DocumentSource& source);

// The message that tells the user why a document cannot be edited.
MessageId document_error_message(DocumentError error);

}  // namespace qv
