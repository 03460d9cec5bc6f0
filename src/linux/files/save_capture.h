#pragma once

#include <filesystem>
#include <optional>

#include "core/error.h"
#include "ui/document/editable_document.h"

namespace qv {

// The editor's state a save reads: its capture and scene, and the editable image it was
// opened from, if any.
struct CaptureSave {
    TextEngine& engine;
    DocumentSource document;
    std::optional<std::filesystem::path> opened_document;
};

struct SavedCapture {
    std::filesystem::path path;
    bool editable = false;  // an editable image was written
};

// Saves the editor's capture: a new PNG (or, with `editable_request`, a new editable
// image) under a free name in `folder` or the pictures folder. On an opened editable image
// the two swap: the plain save writes the editable image back over it, the editable request
// writes a new PNG.
Result<SavedCapture> save_capture(const CaptureSave& editor, bool editable_request,
                                  const std::optional<std::filesystem::path>& folder = std::nullopt);

}  // namespace qv
